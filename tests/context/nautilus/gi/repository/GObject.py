class GObject:
    def __init__(self):
        self._handlers = {}

    def connect(self, signal, callback, *data):
        self._handlers.setdefault(signal, []).append((callback, data))

    def emit(self, signal):
        for callback, data in self._handlers.get(signal, []):
            callback(self, *data)
