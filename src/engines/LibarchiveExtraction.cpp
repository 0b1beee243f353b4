#include "engines/LibarchiveBridge.h"
#include "engines/LibarchiveInProcess.h"
#include "engines/LibarchiveLoader.h"
#include "engines/LibarchiveReader.h"
#include "engines/LibarchiveWriter.h"

#include "engines/EntryNames.h"
#include "platform/UniqueFd.h"
#include "text/L10n.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace libarchive {

namespace {

QString trimmedSlashes(QString path) {
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// The longest of `path` and its enclosing folders that `listed` holds, in as many lookups as the
// path has components.
template <typename Container>
std::optional<QString> longestListedPrefix(const QString& path, const Container& listed) {
    if (listed.isEmpty())
        return std::nullopt;
    QString prefix = path;
    for (;;) {
        if (listed.contains(prefix))
            return prefix;
        const qsizetype slash = prefix.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            return std::nullopt;
        prefix.truncate(slash);
    }
}

bool hasParentComponent(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'));
    return parts.contains(QLatin1String(".."));
}

// One extraction: the archive is read in one pass, each entry written as its header comes, its
// data straight from the library's buffers.
class Extraction {
public:
    Extraction(const Api& api, const Source& source, const QString& destination,
               LibarchiveLinks links, LibarchiveError* error, QStringList* notRecreated,
               QStringList* damage)
        : m_api(api), m_source(source), m_writer(destination), m_error(error),
          m_notRecreated(notRecreated), m_damage(damage),
          m_havePassword(!source.password.isEmpty()), m_links(links) {}

    bool run(const std::optional<QStringList>& selection,
             const std::optional<LibarchiveRenameMap>& map) {
        if (selection) {
            for (const QString& path : *selection) {
                const QString normalized = trimmedSlashes(LibarchiveNormalizeEntryName(path));
                if (!normalized.isEmpty())
                    m_selected.insert(normalized);
            }
        }
        if (map) {
            for (auto it = map->cbegin(); it != map->cend(); ++it) {
                const QString key = trimmedSlashes(LibarchiveNormalizeEntryName(it.key()));
                if (!key.isEmpty())
                    m_renames.insert(key, it.value());
            }
        }
        m_selective = selection.has_value();
        if (!pass(false))
            return false;
        // Selected hard links whose file was not selected: their data is read in a second pass.
        if (!m_unwrittenLinks.isEmpty() && !pass(true))
            return false;
        // Links to a file the archive does not hold, or holds where it was never written.
        QList<UnwrittenLink> unfilled = m_unwrittenLinks.values();
        std::sort(unfilled.begin(), unfilled.end(),
                  [](const UnwrittenLink& a, const UnwrittenLink& b) { return a.order < b.order; });
        for (const UnwrittenLink& link : unfilled)
            leaveOut(link.name);
        if (m_selective && m_extracted == 0) {
            setError(m_error, LibarchiveErrorSelectionNotFound,
                     L10n::s(QStringLiteral("xad.error.selectionNotFound")));
            return false;
        }
        setFolderTimes();
        return true;
    }

private:
    // The stored times of the folders, deepest first, so that setting one never changes
    // another's again.
    void setFolderTimes() {
        QList<QString> folders = m_folderTimes.keys();
        std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
            return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
        });
        for (const QString& folder : folders)
            setModificationTimeAt(m_writer.rootFd(), EntryNames::toBytes(folder),
                                  m_folderTimes.value(folder));
    }

    // A selected hard link to a file that was not selected.
    struct UnwrittenLink {
        QStringList folder; // output folder components, as requested
        QString leaf;
        QString name; // the link's normalized entry path
        int order = 0; // its place among the links met
    };

    // A member that is not made is never passed over in silence: it is named.
    void leaveOut(const QString& name) {
        if (m_notRecreated)
            m_notRecreated->append(name);
    }

    // The first pass extracts what was asked for; the second only the files of unwritten links.
    bool pass(bool forUnwrittenLinks) {
        bool raw = false;
        const auto reader = openReader(m_api, m_source, &raw, m_error);
        if (!reader)
            return false;
        for (;;) {
            archive_entry* header = nullptr;
            const int status = reader->next(&header);
            if (status == kArchiveEOF) {
                // What the reader passed over is told, once: by the pass that extracts.
                if (m_damage && !forUnwrittenLinks)
                    m_damage->append(reader->skippedDamage());
                return true;
            }
            m_canDecrypt = canDecryptFormat(reader->formatCode());
            if (status != kArchiveOK) {
                if (m_sawEncrypted || reader->hasEncryptedEntries())
                    setPasswordError(m_error, m_canDecrypt);
                else
                    setError(m_error, LibarchiveErrorOpenException, reader->errorText());
                return false;
            }
            ScannedEntry entry = describeEntry(m_api, header);
            if (raw)
                entry.name = rawEntryName(m_source, entry.name);
            const bool ok = forUnwrittenLinks ? fillUnwrittenLinks(*reader, entry)
                                              : extractEntry(*reader, entry);
            if (!ok)
                return false;
        }
    }

    // The entry's normalized path, or nothing for entries never extracted.
    static std::optional<QString> extractableName(const ScannedEntry& entry) {
        if (isSkippedName(entry.name))
            return std::nullopt;
        const QString name = trimmedSlashes(LibarchiveNormalizeEntryName(entry.name));
        if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || hasParentComponent(name))
            return std::nullopt;
        return name;
    }

    bool extractEntry(Reader& reader, const ScannedEntry& entry) {
        const std::optional<QString> extractable = extractableName(entry);
        if (!extractable) {
            // A name that climbs out of the destination is left out, and named.
            const QString normalized = trimmedSlashes(LibarchiveNormalizeEntryName(entry.name));
            if (!isSkippedName(entry.name) && hasParentComponent(normalized) &&
                (!m_selective || longestListedPrefix(normalized, m_selected)))
                leaveOut(entry.name);
            return true;
        }
        const QString& name = *extractable;
        // Hard links to a link may be selected without the link itself.
        if (entry.type == kTypeSymlink && entry.hardlink.isEmpty())
            m_symlinks.insert(name, {entry.symlink, entry.modificationDate});
        if (m_selective && !longestListedPrefix(name, m_selected))
            return true;
        const bool isDirectory = entry.type == kTypeDirectory;
        m_sawEncrypted = m_sawEncrypted || entry.encrypted;
        if (!isDirectory &&
            ((!m_havePassword && m_sawEncrypted) || (entry.encrypted && !m_canDecrypt))) {
            setPasswordError(m_error, m_canDecrypt);
            return false;
        }

        // The longest renamed path that is the entry or a folder above it carries the entry.
        QString output = name;
        if (const auto renamed = longestListedPrefix(name, m_renames))
            output = m_renames.value(*renamed) + name.mid(renamed->size());
        if (output.startsWith(QLatin1Char('/')) || hasParentComponent(output)) {
            leaveOut(name);
            return true;
        }
        QStringList components;
        for (const QString& part : output.split(QLatin1Char('/'))) {
            if (!part.isEmpty() && part != QLatin1String("."))
                components.append(part);
        }
        if (components.isEmpty())
            return true;
        ++m_extracted;

        // A member stored again (tar -r, tar -u) is its later copy, as tar itself has it: the
        // later one takes the place of the copy this extraction wrote before.
        if (!isDirectory) {
            for (QHash<QString, QString>* placed : {&m_written, &m_placedLinks}) {
                const auto earlier = placed->constFind(name);
                if (earlier != placed->cend()) {
                    ::unlinkat(m_writer.rootFd(), EntryNames::toBytes(*earlier).constData(), 0);
                    placed->erase(earlier);
                }
            }
        }

        if (isDirectory) {
            QString actual;
            const int fd = m_writer.folder(components, &actual);
            if (fd < 0) {
                setPosixError(m_error, errno, output);
                return false;
            }
            // Never the set-ID and sticky bits, never more than the umask allows, and always
            // open to its owner, who must still be able to move and remove what is inside.
            if (const auto created = m_writer.createdPermissions(actual))
                ::fchmod(fd, mode_t((entry.permissions & *created) | 0700));
            // Every item written into the folder changes its time: it is set once all are in.
            if (entry.modificationDate && !actual.isEmpty())
                m_folderTimes.insert(actual, *entry.modificationDate);
            return true;
        }

        const QString leaf = components.takeLast();
        if (!entry.hardlink.isEmpty() && entry.size == 0) {
            const QString target = trimmedSlashes(LibarchiveNormalizeEntryName(entry.hardlink));
            // A hard link to a symbolic link (what tar stores for a second name of a link) is
            // the same link again, aimed from its own folder.
            if (const auto link = m_symlinks.constFind(target); link != m_symlinks.cend())
                return makeSymlink(components, leaf, link->first, name, link->second);
            if (m_written.contains(target))
                return makeHardLink(components, leaf, m_written.value(target), name);
            // A file left out by the selection is fetched later; a link to one never written
            // (not in the archive, or left out for its name) is named with what is left out.
            if (m_selective)
                m_unwrittenLinks.insert(target,
                                        UnwrittenLink{components, leaf, name, m_linksMet++});
            else
                leaveOut(name);
            return true;
        }
        if (entry.type == kTypeSymlink)
            return makeSymlink(components, leaf, entry.symlink, name, entry.modificationDate);
        if (entry.type != kTypeRegular) {
            // Devices, pipes and sockets are not recreated, but never passed over in silence.
            leaveOut(name);
            return true;
        }
        return writeFile(reader, components, leaf, entry, name);
    }

    bool fillUnwrittenLinks(Reader& reader, const ScannedEntry& entry) {
        const std::optional<QString> name = extractableName(entry);
        if (!name || entry.type != kTypeRegular || !entry.hardlink.isEmpty())
            return true;
        QList<UnwrittenLink> links = m_unwrittenLinks.values(*name);
        if (links.isEmpty())
            return true;
        m_unwrittenLinks.remove(*name);
        // values() gives the latest first; the first link in archive order gets the data,
        // unless the file came after its links and was written in the first pass.
        std::reverse(links.begin(), links.end());
        QString written = m_written.value(*name);
        if (written.isEmpty()) {
            const UnwrittenLink first = links.takeFirst();
            if (!writeFile(reader, first.folder, first.leaf, entry, first.name))
                return false;
            written = m_written.value(first.name);
            if (written.isEmpty()) { // cut short: nothing for the other links to share
                for (const UnwrittenLink& link : std::as_const(links))
                    leaveOut(link.name);
                return true;
            }
        }
        for (const UnwrittenLink& link : links) {
            if (!makeHardLink(link.folder, link.leaf, written, link.name))
                return false;
        }
        return true;
    }

    // The folder `components` with its descriptor and its path below the destination followed
    // by "/" (empty at the top); -1 with the error set.
    int openFolder(const QStringList& components, QString* prefix) {
        QString actual;
        const int fd = m_writer.folder(components, &actual);
        if (fd < 0) {
            setPosixError(m_error, errno, components.join(QLatin1Char('/')));
            return -1;
        }
        *prefix = actual.isEmpty() ? QString() : actual + QLatin1Char('/');
        return fd;
    }

    // A member whose data run into the stream's unreadable end is not made, and named; the
    // reader tells the end itself as damage.
    bool cutShort(const QString& name) {
        leaveOut(name);
        return true;
    }

    bool cannotCreate(const QString& name) {
        setError(m_error, LibarchiveErrorCannotCreateFile,
                 L10n::format(QStringLiteral("xad.error.createFile"), EntryNames::readable(name)));
        return false;
    }

    bool makeSymlink(const QStringList& components, const QString& leaf, const QString& stored,
                     const QString& name, const std::optional<QDateTime>& date) {
        QString prefix;
        const int folder = openFolder(components, &prefix);
        if (folder < 0)
            return false;
        const QStringList linkFolder = prefix.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString target = stored.startsWith(QLatin1Char('/'))
                                   ? targetBelowDestination(linkFolder.size(), stored)
                                   : stored;
        // A link that would lead out of the destination is not made, unless the caller judges
        // the finished tree itself.
        if (m_links == LibarchiveLinks::onlyInside &&
            !linkStaysInside(m_writer.rootFd(), linkFolder, target)) {
            leaveOut(name);
            return true;
        }
        const QByteArray encodedTarget = EntryNames::toBytes(target);
        QString used;
        if (withFreeName(leaf, false, &used, [&](const QByteArray& candidate) {
                return ::symlinkat(encodedTarget.constData(), folder, candidate.constData());
            }) < 0)
            return cannotCreate(name);
        m_placedLinks.insert(name, prefix + used);
        if (date)
            setModificationTimeAt(folder, EntryNames::toBytes(used), *date);
        return true;
    }

    // `target`: the file's path below the destination.
    bool makeHardLink(const QStringList& components, const QString& leaf, const QString& target,
                      const QString& name) {
        QString prefix;
        const int folder = openFolder(components, &prefix);
        if (folder < 0)
            return false;
        const QByteArray from = EntryNames::toBytes(target);
        QString used;
        if (withFreeName(leaf, false, &used, [&](const QByteArray& candidate) {
                return ::linkat(m_writer.rootFd(), from.constData(), folder, candidate.constData(),
                                0);
            }) < 0)
            return cannotCreate(name);
        m_written.insert(name, prefix + used);
        return true;
    }

    bool writeFile(Reader& reader, const QStringList& components, const QString& leaf,
                   const ScannedEntry& entry, const QString& name) {
        // Read before creating anything, so a wrong password leaves no empty file behind.
        const void* data = nullptr;
        size_t size = 0;
        int64_t offset = 0;
        int read = reader.readBlock(&data, &size, &offset);
        if (read != kArchiveOK && read != kArchiveEOF && reader.endUnreadable())
            return cutShort(name);
        if (read != kArchiveOK && read != kArchiveEOF) {
            if (m_havePassword || m_sawEncrypted)
                setPasswordError(m_error, m_canDecrypt);
            else
                setError(m_error, LibarchiveErrorUnreadableEntry,
                         L10n::format(QStringLiteral("xad.error.unreadableEntry"),
                                      EntryNames::readable(name)));
            return false;
        }
        QString prefix;
        const int folder = openFolder(components, &prefix);
        if (folder < 0)
            return false;
        // The stored permission bits without set-ID and sticky bits; the umask applies.
        const mode_t permissions = mode_t(entry.permissions & 0777);
        QString used;
        const int out = withFreeName(leaf, false, &used, [&](const QByteArray& candidate) {
            return ::openat(folder, candidate.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
        });
        if (out < 0)
            return cannotCreate(name);
        const platform::UniqueFd outCloser(out);
        const QByteArray usedEncoded = EntryNames::toBytes(used);
        // A broken entry leaves no truncated file that would look complete.
        const auto discard = [&] { ::unlinkat(folder, usedEncoded.constData(), 0); };
        const auto writeFailure = [&] {
            // A full disk is named as the cause: the file's name alone says nothing of it.
            const bool full = errno == ENOSPC || errno == EDQUOT;
            discard();
            setError(m_error, LibarchiveErrorCannotWriteFile,
                     L10n::format(full ? QStringLiteral(L10N_KEY("xad.error.diskFull"))
                                       : QStringLiteral(L10N_KEY("xad.error.writeFile")),
                                  EntryNames::readable(name)));
            return false;
        };
        int64_t position = 0;
        for (; read == kArchiveOK; read = reader.readBlock(&data, &size, &offset)) {
            // A sparse file's holes are skipped, not written.
            if (offset != position) {
                if (::lseek(out, off_t(offset), SEEK_SET) < 0)
                    return writeFailure();
                position = offset;
            }
            if (!platform::writeAll(out, static_cast<const char*>(data), size))
                return writeFailure();
            position += int64_t(size);
        }
        if (read != kArchiveEOF) {
            discard();
            if (reader.endUnreadable())
                return cutShort(name);
            if (entry.encrypted)
                setPasswordError(m_error, m_canDecrypt);
            else
                setError(m_error, LibarchiveErrorExtractException, reader.errorText());
            return false;
        }
        // A hole at the end has no piece of its own.
        if (entry.size > position && ::ftruncate(out, off_t(entry.size)) != 0)
            return writeFailure();
        if (entry.modificationDate)
            setModificationTime(out, *entry.modificationDate);
        m_written.insert(name, prefix + used);
        return true;
    }

    const Api& m_api;
    const Source& m_source;
    DestinationWriter m_writer;
    LibarchiveError* m_error;
    QStringList* m_notRecreated;
    QStringList* m_damage;
    const bool m_havePassword;
    bool m_selective = false;
    QSet<QString> m_selected;
    QHash<QString, QString> m_renames;
    // Normalized entry path -> path written below the destination, for hard links.
    QHash<QString, QString> m_written;
    // The same for symbolic links, so that a later copy of the member takes their place too.
    QHash<QString, QString> m_placedLinks;
    // Normalized path of a file that was not selected -> selected hard links to it.
    QMultiHash<QString, UnwrittenLink> m_unwrittenLinks;
    // Normalized path of every symbolic link met -> its stored target and time.
    QHash<QString, std::pair<QString, std::optional<QDateTime>>> m_symlinks;
    // Folders written (actual paths below the destination) -> their stored times.
    QHash<QString, QDateTime> m_folderTimes;
    const LibarchiveLinks m_links;
    int m_extracted = 0;
    int m_linksMet = 0;
    bool m_sawEncrypted = false;
    bool m_canDecrypt = false;
};

bool extractCore(const Source& source, const QString& destination,
                 const std::optional<QStringList>& selection,
                 const std::optional<LibarchiveRenameMap>& map, LibarchiveLinks links,
                 LibarchiveError* error, QStringList* notRecreated, QStringList* damage) {
    Utf8LocaleScope utf8;
    const auto api = usableApi(source, error);
    if (!api)
        return false;
    return Extraction(*api, source, destination, links, error, notRecreated, damage)
        .run(selection, map);
}

} // namespace

} // namespace libarchive

using namespace libarchive;

bool libarchive::inProcess::extractArchive(const QStringList& volumes, const QString& destination,
                                           const QString& password, LibarchiveError* error,
                                           LibarchiveLinks links, QStringList* notRecreated,
                                           QStringList* damage) {
    return extractCore(makeSource(volumes, password), destination, std::nullopt, std::nullopt,
                       links, error, notRecreated, damage);
}

bool libarchive::inProcess::extractArchiveEntries(const QStringList& volumes,
                                                  const QString& destination,
                                                  const QString& password,
                                                  const QStringList& entries,
                                                  const std::optional<LibarchiveRenameMap>& map,
                                                  LibarchiveError* error, LibarchiveLinks links,
                                                  QStringList* notRecreated,
                                                  QStringList* damage) {
    return extractCore(makeSource(volumes, password), destination, entries, map, links, error,
                       notRecreated, damage);
}
