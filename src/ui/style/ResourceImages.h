#pragma once

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// The interface's own images, read from the resource root: named images in "Assets/Images",
// symbols (small one-colour glyphs named like "chevron.left") in "Assets/Symbols". Images are
// drawn as SVG, so every size and pixel density renders crisp.
namespace ResourceImages {

// The symbol shown where an image or symbol cannot be found.
inline constexpr const char* kMissingSymbol = "questionmark.square";

// The file names tried for `name`, in order: the name, the name without its extension, that
// with ".png", and, for a name ending in "@2x", the name without it with ".png". A png name is
// also looked for as the vector drawing of the same stem.
QStringList candidateFiles(const QString& name);

// The file found for an image name or a symbol name; empty when there is none.
QString imageFile(const QString& name);
QString symbolFile(const QString& name);

// Draws the file scaled to fit `size` (aspect kept, centred) at `devicePixelRatio`. With a
// tint, every drawn pixel takes that colour and keeps its coverage (a template image). An
// unreadable file gives a null pixmap.
QPixmap render(const QString& file, QSize size, qreal devicePixelRatio,
               const std::optional<QColor>& tint = std::nullopt);

// A named image, or the missing-image symbol when none is found; never a null pixmap.
QPixmap image(const QString& name, QSize size, qreal devicePixelRatio,
              const std::optional<QColor>& tint = std::nullopt);
// A symbol in one colour, or the missing-image symbol when none is found.
QPixmap symbol(const QString& name, QSize size, qreal devicePixelRatio, const QColor& tint);

} // namespace ResourceImages
