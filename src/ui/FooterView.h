#pragma once

#include <QPointer>
#include <QWidget>

#include <QList>

class ArchiveWorkspaceModel;
class ElidedLabel;
class QPushButton;
struct ArchiveEntry;

// The status line at the bottom of the extract and compress pages: the model's error in red,
// or else the page's status (the listing's count and size, the number of items to compress, or
// the model's status text), and, while the program is not the default opener of the chosen
// archive types, a link that makes it so.
class FooterView : public QWidget {
    Q_OBJECT
public:
    explicit FooterView(ArchiveWorkspaceModel* model, QWidget* parent = nullptr);

    // What the status line shows when there is no error.
    QString statusText() const;
    ElidedLabel* statusLabel() const { return m_status; }
    QPushButton* defaultToolLink() const { return m_link; }

    // The sum of the listed sizes, a negative size counting as none; it stops at the largest
    // count rather than wrapping around.
    static qint64 totalBytes(const QList<ArchiveEntry>& entries);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void sync();

    QPointer<ArchiveWorkspaceModel> m_model;
    ElidedLabel* m_status = nullptr;
    QPushButton* m_link = nullptr;
    // The listing's total, summed once per listing rather than on every redraw.
    qint64 m_totalBytes = 0;
};
