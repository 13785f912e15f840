// The save: the sheet writer that streams a changed sheet into the new archive (rows copied as stored,
// rows written merged in), the packing of every part (writeParts, Pack), and the file a save writes
// (FileSink: a new file beside the workbook that takes its place, with its owner, mode and extended
// attributes, only when it is complete), with Workbook::Save itself.
#include "platform/Workbook.h"
#include "platform/WorkbookInternal.h"
#include "platform/WorkbookLock.h"

#include "platform/Paths.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <pugixml.hpp>
#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

using namespace WorkbookDetail;

namespace {

// Whether markup before a cell's end tag is the whole content of the cell: elements and text only
// (no comment, processing instruction or CDATA section, whose text may hold anything, "</c>" too),
// every element closed within it, and no end tag that closes more than it opened (the cell's own
// end tag written with blanks, "</c >", which would take the cells after it into this one).
bool PlainElements(std::string_view content)
{
    int depth = 0;
    for (std::size_t i = content.find('<'); i != std::string_view::npos; i = content.find('<', i + 1)) {
        if (i + 1 >= content.size() || content[i + 1] == '!' || content[i + 1] == '?')
            return false;
        char quote = 0;
        const std::size_t j = TagEnd(content.data(), content.size(), i + 1, quote);
        if (j == std::string_view::npos || j == content.size())
            return false;
        if (content[i + 1] == '/') {
            if (--depth < 0)
                return false;
        } else if (content[j - 1] != '/') {
            ++depth;
        }
        i = j;
    }
    return depth == 0;
}

// The length of a cell's content and end tag from the cursor on, when the content holds no formula
// and only plain elements (see PlainElements); 0 otherwise (the general walk takes it then). end
// holds the cells' end tag (made when it is not that tag yet).
std::size_t PlainCellContent(Cursor& c, std::string_view cellName, std::string& end)
{
    if (end.size() != cellName.size() + 3 || end.compare(2, cellName.size(), cellName) != 0) {
        end = "</";
        end.append(cellName);
        end += '>';
    }
    std::size_t from = 0;
    for (;;) {
        const std::string_view view(c.here(), c.avail());
        const auto at = view.find(end, from);
        if (at != std::string_view::npos) {
            const std::string_view content = view.substr(0, at);
            if (HoldsFormulaTag(content) || !PlainElements(content))
                return 0;
            return at + end.size();
        }
        const std::size_t before = c.avail();
        if (before > kMaxRawText + 4096 || (c.fill(before + 4096), c.avail() == before))
            return 0;
        from = before >= end.size() ? before - end.size() + 1 : 0;
    }
}

}  // namespace

namespace WorkbookDetail Q_DECL_HIDDEN {

// The markup of a changed sheet, made as libzip reads it: the stored markup streams through, and
// the changes are made at their offsets, so that neither the old nor the new sheet is ever held whole.
class SheetWriter {
public:
    SheetWriter(Workbook::Private& d, Workbook::Private::Sheet& s) : m_d(d), m_s(s)
    {
        zip_error_init(&m_error);
        m_splices = d.splices(s, &m_bound);
    }
    ~SheetWriter() { zip_error_fini(&m_error); }

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* w = static_cast<SheetWriter*>(state);
        switch (command) {
        case ZIP_SOURCE_OPEN:
            return w->open() ? 0 : -1;
        case ZIP_SOURCE_READ:
            return w->read(static_cast<char*>(data), length);
        case ZIP_SOURCE_CLOSE:
            w->m_cursor.reset();
            w->m_in.close();
            return 0;
        case ZIP_SOURCE_STAT: {
            // The size is a bound: libzip takes the true size after reading, and the bound only
            // decides whether the entry needs the large-file form.
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE;
            st->size = static_cast<zip_uint64_t>(w->m_bound);
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&w->m_error, data, length);
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
        default:
            zip_error_set(&w->m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    const QString& failure() const { return m_failure; }

private:
    bool fail(const QString& why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
        zip_error_set(&m_error, ZIP_ER_READ, 0);
        return false;
    }

    bool open()
    {
        const Workbook::Private::Entry* e = m_d.find(m_s.part);
        QString reason;
        if (!e || !m_d.openPart(*e, m_in, reason, false))
            return fail(reason);
        m_cursor = std::make_unique<Cursor>(m_in);
        m_next = 0;
        m_out.clear();
        m_outAt = 0;
        m_done = false;
        return true;
    }

    zip_int64_t read(char* data, zip_uint64_t length)
    {
        zip_uint64_t given = 0;
        while (given < length) {
            if (m_outAt == m_out.size()) {
                m_out.clear();
                m_outAt = 0;
                if (m_done)
                    break;
                // Stored bytes before the next change go straight from the part to libzip.
                Cursor& c = *m_cursor;
                const qint64 target = m_next < m_splices.size() ? m_splices[m_next].offset : std::numeric_limits<qint64>::max();
                if (c.offset() < target && c.avail() > 0) {
                    const std::size_t n = static_cast<std::size_t>(std::min<qint64>(
                        {target - c.offset(), static_cast<qint64>(c.avail()), static_cast<qint64>(length - given)}));
                    std::memcpy(data + given, c.here(), n);
                    c.advance(n);
                    given += n;
                    continue;
                }
                if (!produce())
                    return -1;
                continue;
            }
            const std::size_t n = std::min<std::size_t>(m_out.size() - m_outAt, static_cast<std::size_t>(length - given));
            std::memcpy(data + given, m_out.data() + m_outAt, n);
            m_outAt += n;
            given += n;
        }
        return static_cast<zip_int64_t>(given);
    }

    // Adds the next piece of the markup to the output: stored bytes up to the next change, or the change.
    bool produce()
    {
        Cursor& c = *m_cursor;
        const qint64 target = m_next < m_splices.size() ? m_splices[m_next].offset : std::numeric_limits<qint64>::max();
        if (c.offset() < target) {
            if (c.avail() == 0 && !c.fill(1)) {
                if (c.failed())
                    return fail(c.error());
                if (target != std::numeric_limits<qint64>::max())
                    return fail(QStringLiteral("the sheet \"%1\" changed").arg(m_s.name));
                m_done = true;
                return true;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<qint64>(target - c.offset(), static_cast<qint64>(c.avail())));
            m_out.append(c.here(), n);
            c.advance(n);
            return true;
        }
        const Workbook::Private::Splice& s = m_splices[m_next++];
        if (s.mergeRow)
            return mergeRow(s.mergeRow, s.fromCell, s.moveTo);
        if (s.remove > 0 && !c.skipTo(s.offset + s.remove))
            return fail(c.failed() ? c.error() : QStringLiteral("the sheet \"%1\" changed").arg(m_s.name));
        m_out.append(s.insert.constData(), static_cast<std::size_t>(s.insert.size()));
        return true;
    }

    void put(const QByteArray& bytes) { m_out.append(bytes.constData(), static_cast<std::size_t>(bytes.size())); }

    // A stored row rewritten, with the cells written into it and without the stored results of its
    // formulas: its number made explicit, the cells written placed by column (its spans are dropped
    // then, as they may no longer hold); a cell written over keeps its attributes but its type, and
    // every cell gets its reference. From a cell on (fromCell), the row's start tag and the cells before
    // that cell were copied as stored, as they would be written (see SheetIndex::formulaFrom). With
    // moveTo, the row is written as that row, every cell with its reference in it.
    bool mergeRow(int row, bool fromCell, int moveTo = 0)
    {
        using Private = Workbook::Private;
        static const std::vector<Private::EditCell> kNone;
        const auto written = m_s.edits.find(row);
        const std::vector<Private::EditCell>& edits = written == m_s.edits.end() ? kNone : written->second;
        Cursor& c = *m_cursor;
        Token t;
        QString reason;
        const auto changed = [this] { return QStringLiteral("the sheet \"%1\" changed").arg(m_s.name); };
        std::string rowName;
        if (fromCell) {
            // Only a row that is not written to is rewritten from a cell on.
            rowName = m_s.index.prefix + "row";
            if (!edits.empty() || !c.fill(2) || c.here()[0] != '<')
                return fail(changed());
        } else {
            if (!NextToken(c, t, reason) || t.kind != Tok::Start || !Is(t.local, "row"))
                return fail(reason.isEmpty() ? changed() : reason);
            rowName.assign(t.name);
        }
        const std::string prefix = PrefixOf(rowName);
        std::size_t e = 0;
        auto emitUpTo = [&](int column) {
            for (; e < edits.size() && edits[e].column < column; ++e)
                put(CellMarkup(prefix, row, edits[e]));
        };
        const QByteArray rowEnd = "</" + QByteArray::fromStdString(rowName) + ">";
        if (!fromCell) {
            QByteArray tag = "<" + QByteArray::fromStdString(rowName) + RowNumberAttribute(moveTo ? moveTo : row);
            ForAttributes(t, [&tag, &edits](std::string_view n, std::string_view v) {
                if (!Is(n, "r") && !(Is(n, "spans") && !edits.empty()))
                    tag += " " + QByteArray(n.data(), static_cast<qsizetype>(n.size())) + "="
                        + QByteArray(v.data() - 1, static_cast<qsizetype>(v.size() + 2));
            });
            put(tag + ">");
            if (t.selfClosing) {
                emitUpTo(INT_MAX);
                put(rowEnd);
                return true;
            }
        }
        int depth = 1, column = 0;
        // Copies the rest of an element whose start tag was read (skipping it when skip is set).
        auto rest = [&](bool skip) -> bool {
            int level = 1;
            while (level > 0) {
                if (!NextToken(c, t, reason) || t.kind == Tok::End)
                    return false;
                if (t.kind == Tok::Start && !t.selfClosing)
                    ++level;
                else if (t.kind == Tok::Close)
                    --level;
                if (!skip)
                    m_out.append(t.p, t.len);
            }
            return true;
        };
        for (;;) {
            if (!NextToken(c, t, reason) || t.kind == Tok::End)
                return fail(reason.isEmpty() ? changed() : reason);
            if (t.kind == Tok::Close && depth == 1) {
                emitUpTo(INT_MAX);
                put(rowEnd);
                return true;
            }
            if (t.kind != Tok::Start || depth != 1) {
                m_out.append(t.p, t.len);
                if (t.kind == Tok::Start && !t.selfClosing)
                    ++depth;
                else if (t.kind == Tok::Close)
                    --depth;
                continue;
            }
            if (!Is(t.local, "c")) {
                emitUpTo(INT_MAX);
                m_out.append(t.p, t.len);
                if (!t.selfClosing && !rest(false))
                    return fail(reason.isEmpty() ? changed() : reason);
                continue;
            }
            std::string_view ref;
            ForAttributes(t, [&](std::string_view n, std::string_view v) {
                if (Is(n, "r"))
                    ref = v;
            });
            int col = column + 1, r = 0;
            if (!ref.empty())
                ParseReference(ref, col, r);
            column = col;
            emitUpTo(col);
            if (e < edits.size() && edits[e].column == col) {
                // Written over: the cell keeps its attributes but its type.
                QByteArray kept;
                bool formatted = false;
                ForAttributes(t, [&](std::string_view n, std::string_view v) {
                    if (!Is(n, "r") && !Is(n, "t") && !Is(n, "cm") && !Is(n, "vm")) {
                        formatted = formatted || Is(n, "s");
                        kept += " " + QByteArray(n.data(), static_cast<qsizetype>(n.size())) + "="
                            + QByteArray(v.data() - 1, static_cast<qsizetype>(v.size() + 2));
                    }
                });
                put(CellMarkup(prefix, row, edits[e++], kept, formatted));
                if (!t.selfClosing && !rest(true))
                    return fail(reason.isEmpty() ? changed() : reason);
                continue;
            }
            // The cell keeps its place only with its reference, once cells go before it.
            if (!copyCell(t, moveTo ? Reference(col, moveTo) : ref.empty() ? Reference(col, row) : std::string(), reason))
                return fail(reason.isEmpty() ? changed() : reason);
        }
    }

    // Copies a stored cell whose start tag t was read, with the reference given (in place of its own).
    // A formula loses its stored result (its v or is element, and the type and value metadata that
    // describe that result), so that whoever opens the workbook calculates it anew.
    bool copyCell(Token& token, const std::string& reference, QString& reason)
    {
        // The start tag is kept: reading on moves the cursor's buffer.
        m_startTag.assign(token.p, token.len);
        Token t = token;
        t.p = m_startTag.data();
        t.name = std::string_view(m_startTag.data() + (token.name.data() - token.p), token.name.size());
        t.local = LocalPart(t.name);
        // Most cells hold no formula: their content up to their end tag is copied as it is, found by
        // its bytes (the general walk below takes the others).
        const std::size_t length = t.selfClosing ? 0 : PlainCellContent(*m_cursor, t.name, m_cellEnd);
        if (reference.empty() && (t.selfClosing || length)) {
            m_out.append(m_startTag);
            m_out.append(m_cursor->here(), length);
            m_cursor->advance(length);
            return true;
        }
        const QByteArray name(t.name.data(), static_cast<qsizetype>(t.name.size()));
        const QByteArray r = reference.empty() ? QByteArray()
                                               : " r=\"" + QByteArray::fromStdString(reference) + "\"";
        // The cell's own reference gives way to the one given.
        const bool replace = !reference.empty();
        QByteArray tag = QByteArray::fromStdString(m_startTag);
        if (replace) {
            tag = "<" + name + r;
            ForAttributes(t, [&tag](std::string_view n, std::string_view v) {
                if (!Is(n, "r"))
                    tag += " " + QByteArray(n.data(), static_cast<qsizetype>(n.size())) + "="
                        + QByteArray(v.data() - 1, static_cast<qsizetype>(v.size() + 2));
            });
            tag += t.selfClosing ? "/>" : ">";
        }
        if (t.selfClosing || length) {
            put(tag);
            m_out.append(m_cursor->here(), length);
            m_cursor->advance(length);
            return true;
        }
        QByteArray bare = "<" + name + r;
        ForAttributes(t, [&bare, replace](std::string_view n, std::string_view v) {
            if (Is(n, "t") || Is(n, "vm") || (replace && Is(n, "r")))
                return;
            bare += " " + QByteArray(n.data(), static_cast<qsizetype>(n.size())) + "="
                + QByteArray(v.data() - 1, static_cast<qsizetype>(v.size() + 2));
        });
        bare += ">";
        // The cell's content, and the same without its result.
        Cursor& c = *m_cursor;
        std::string body, kept;
        bool formula = false, result = false;
        int level = 1;
        while (level > 0) {
            if (!NextToken(c, t, reason) || t.kind == Tok::End)
                return false;
            if (level == 1 && t.kind == Tok::Start) {
                formula = formula || Is(t.local, "f");
                result = Is(t.local, "v") || Is(t.local, "is");
            }
            if (t.kind == Tok::Start && !t.selfClosing)
                ++level;
            else if (t.kind == Tok::Close)
                --level;
            body.append(t.p, t.len);
            if (!result)
                kept.append(t.p, t.len);
            if (level == 1)
                result = false;
        }
        if (formula) {
            put(bare);
            m_out.append(kept);
        } else {
            put(tag);
            m_out.append(body);
        }
        return true;
    }

    Workbook::Private& m_d;
    Workbook::Private::Sheet& m_s;
    std::vector<Workbook::Private::Splice> m_splices;
    qint64 m_bound = 0;
    std::size_t m_next = 0;
    PartStream m_in;
    std::unique_ptr<Cursor> m_cursor;
    std::string m_startTag;   // of the cell being copied
    std::string m_cellEnd;    // the end tag of cells
    std::string m_out;
    std::size_t m_outAt = 0;
    bool m_done = false;
    zip_error_t m_error;
    QString m_failure;
};

}  // namespace WorkbookDetail

namespace {

// libzip writing the new workbook into a file of its own beside the target (made exclusively), which
// takes the target's place only when it is complete and on the disk (see commit).
class FileSink {
public:
    explicit FileSink(const QString& name) : m_target(FinalName(name))
    {
        zip_error_init(&m_error);
        struct stat st {};
        m_keep = ::stat(QFile::encodeName(m_target).constData(), &st) == 0 && S_ISREG(st.st_mode);
        if (m_keep) {
            m_uid = st.st_uid;
            m_gid = st.st_gid;
            m_mode = st.st_mode & 07777;
        }
    }
    ~FileSink()
    {
        discard();
        zip_error_fini(&m_error);
    }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // libzip finished the archive (it is complete in the new file).
    bool committed() const { return m_committed; }
    // Why the file could not be written (the system's reason, noted when it happened), and its error
    // number (0 when none is known).
    const QString& failure() const { return m_failure; }
    int failureCode() const { return m_code; }

    // Removes the new file (a save that failed before its end).
    void discard()
    {
        if (m_out >= 0)
            ::close(m_out);
        m_out = -1;
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        if (!m_temp.isEmpty())
            ::unlink(QFile::encodeName(m_temp).constData());
        m_temp.clear();
    }

    // Readies the complete new file to take the target's place: it takes the owner (where this user
    // may give it), the group, the extended attributes (the ACL among them) and the mode of the file
    // it replaces, and goes to the disk. Where the folder will not allow the rename (a folder with the
    // sticky bit whose files are not this user's, see renameRefused) but the target is writable, the
    // target is opened and the room for the new size reserved in it, so that a full disk fails here,
    // before the target is touched; beforeCopy runs first (false, with the reason, refuses the copy).
    // False, the reason in error and its error number in code (0 when none), the new file removed.
    bool prepare(QString& error, int& code, const std::function<bool(QString&)>& beforeCopy)
    {
        if (m_fd < 0)
            return fail(error, code, m_failure.isEmpty() ? qt_error_string(EBADF) : m_failure, m_code ? m_code : EBADF);
        keepAttributes();
        if (::fsync(m_fd) != 0)
            return fail(error, code, errno);
        return !renameRefused() || openForCopy(error, code, beforeCopy);
    }

    // Puts the prepared new file in the target's place: renamed over the target in one step, else
    // (the rename refused as foreseen, or refused now for lack of permission) copied into the target,
    // which is then cut to its size and synced; the new file is removed only once that succeeded, so
    // that a save cut short while copying leaves it beside the target, whole (keptIn names it then).
    // False, the reason in error and its error number in code.
    bool commit(QString& error, int& code, QString& keptIn, const std::function<bool(QString&)>& beforeCopy)
    {
        if (m_fd < 0)
            return fail(error, code, EBADF);
        if (m_out < 0) {
            const QByteArray temp = QFile::encodeName(m_temp), target = QFile::encodeName(m_target);
            if (::rename(temp.constData(), target.constData()) == 0) {
                ::close(m_fd);
                m_fd = -1;
                m_temp.clear();
                return true;
            }
            const int refused = errno;
            if (!m_keep || (refused != EPERM && refused != EACCES))
                return fail(error, code, refused);
            if (!openForCopy(error, code, beforeCopy))
                return false;
        }
        return copyInto(error, code, keptIn);
    }

    static zip_int64_t Callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* s = static_cast<FileSink*>(state);
        switch (command) {
        case ZIP_SOURCE_STAT:
            zip_error_set(&s->m_error, ZIP_ER_READ, ENOENT);   // a new archive
            return -1;
        case ZIP_SOURCE_BEGIN_WRITE:
            if (s->m_fd < 0 && !s->create()) {
                zip_error_set(&s->m_error, ZIP_ER_OPEN, 0);
                return -1;
            }
            return 0;
        case ZIP_SOURCE_WRITE: {
            // A write the disk does not take fails at once, with its reason.
            const char* p = static_cast<const char*>(data);
            zip_uint64_t left = length;
            while (left > 0) {
                const ssize_t n = ::write(s->m_fd, p, left);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    s->note(n == 0 ? ENOSPC : errno);
                    zip_error_set(&s->m_error, ZIP_ER_WRITE, 0);
                    return -1;
                }
                p += n;
                left -= static_cast<zip_uint64_t>(n);
            }
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            const off_t here = ::lseek(s->m_fd, 0, SEEK_CUR);
            struct stat st {};
            if (here < 0 || ::fstat(s->m_fd, &st) != 0) {
                s->note(errno);
                zip_error_set(&s->m_error, ZIP_ER_SEEK, 0);
                return -1;
            }
            const zip_int64_t at = zip_source_seek_compute_offset(static_cast<zip_uint64_t>(here),
                                                                  static_cast<zip_uint64_t>(st.st_size), data, length,
                                                                  &s->m_error);
            if (at < 0)
                return -1;
            if (::lseek(s->m_fd, static_cast<off_t>(at), SEEK_SET) < 0) {
                s->note(errno);
                zip_error_set(&s->m_error, ZIP_ER_SEEK, 0);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return ::lseek(s->m_fd, 0, SEEK_CUR);
        case ZIP_SOURCE_COMMIT_WRITE:
            s->m_committed = true;
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            s->discard();
            return 0;
        case ZIP_SOURCE_REMOVE:
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&s->m_error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(
                ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
                ZIP_SOURCE_REMOVE, -1);
        default:
            zip_error_set(&s->m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

private:
    // The file a save writes: a symbolic link is followed, so that the link stays and its target
    // gets the new workbook.
    static QString FinalName(const QString& name)
    {
        QFileInfo info(name);
        for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
            info.setFile(info.symLinkTarget());
        return info.isSymLink() ? name : info.filePath();
    }

    // Makes the new file beside the target ("NAME.XXXXXX", exclusively). One that replaces a file is
    // this user's alone until it takes that file's attributes; a new workbook gets the mode a new
    // file gets in its folder.
    bool create()
    {
        if (m_keep && ::access(QFile::encodeName(m_target).constData(), W_OK) != 0) {
            m_failure = QStringLiteral("Existing file %1 is not writable").arg(m_target);
            m_code = EACCES;
            return false;
        }
        static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QString name = m_target + u'.';
            for (int i = 0; i < 6; ++i)
                name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(static_cast<int>(sizeof kChars - 1))]);
            m_fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC,
                          m_keep ? 0600 : 0666);
            if (m_fd >= 0) {
                m_temp = name;
                return true;
            }
            if (errno != EEXIST)
                break;
        }
        note(errno);
        return false;
    }

    // The new file takes the owner, group, extended attributes and mode of the file it replaces: the
    // owner where this user may give it (only the superuser may), else the group where the user is in
    // it; every extended attribute the user may set (a POSIX ACL is one: without it, the mode's group
    // bits, which then hold the ACL's mask, would become the group's own rights); an access ACL the
    // folder's default ACL gave the new file is removed when the old file has none. The mode comes
    // last, as a change of owner clears its set-id bits; with an ACL its group bits are the mask
    // again, which leaves the ACL as it is.
    void keepAttributes()
    {
        if (!m_keep)
            return;
        if (::fchown(m_fd, m_uid, m_gid) != 0 && ::fchown(m_fd, static_cast<uid_t>(-1), m_gid) != 0) {
            // Neither: the file stays this user's, in the group a new file gets here.
        }
        const QByteArray target = QFile::encodeName(m_target);
        bool acl = false;
        std::vector<char> names(1024);
        ssize_t length = -1;
        for (int attempt = 0; attempt < 4; ++attempt) {
            length = ::listxattr(target.constData(), names.data(), names.size());
            if (length >= 0 || errno != ERANGE)
                break;
            const ssize_t needed = ::listxattr(target.constData(), nullptr, 0);
            if (needed < 0)
                break;
            names.resize(static_cast<std::size_t>(needed) + 256);
        }
        std::vector<char> value;
        for (ssize_t at = 0; length > 0 && at < length;) {
            const char* name = names.data() + at;
            at += static_cast<ssize_t>(std::strlen(name)) + 1;
            acl = acl || std::strcmp(name, kAccessAcl) == 0;
            const ssize_t size = ::getxattr(target.constData(), name, nullptr, 0);
            if (size < 0)
                continue;
            value.resize(static_cast<std::size_t>(size) + 1);
            const ssize_t got = ::getxattr(target.constData(), name, value.data(), value.size());
            if (got >= 0)
                (void)::fsetxattr(m_fd, name, value.data(), static_cast<std::size_t>(got), 0);
        }
        if (!acl)
            (void)::fremovexattr(m_fd, kAccessAcl);
        (void)::fchmod(m_fd, m_mode);
    }

    // Whether the folder will not let this user rename a file over the target: one with the sticky
    // bit where neither the target nor the folder is this user's (the superuser may).
    bool renameRefused() const
    {
        if (!m_keep)
            return false;
        struct stat folder {};
        const QByteArray dir = QFile::encodeName(QFileInfo(m_target).absolutePath());
        if (::stat(dir.constData(), &folder) != 0)
            return false;
        const uid_t me = ::geteuid();
        return (folder.st_mode & S_ISVTX) && me != 0 && m_uid != me && folder.st_uid != me;
    }

    // Opens the target to copy the new file into, once beforeCopy allows it, with room for the new
    // size asked for first, so that a disk without it fails before the target is touched.
    bool openForCopy(QString& error, int& code, const std::function<bool(QString&)>& beforeCopy)
    {
        QString why;
        if (beforeCopy && !beforeCopy(why))
            return fail(error, code, why, 0);
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return fail(error, code, errno);
        m_out = ::open(QFile::encodeName(m_target).constData(), O_WRONLY | O_CLOEXEC);
        if (m_out < 0)
            return fail(error, code, errno);
        if (::fallocate(m_out, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT))
            return fail(error, code, errno);
        return true;
    }

    // Copies the complete new file into the target opened for it (see commit).
    bool copyInto(QString& error, int& code, QString& keptIn)
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            return fail(error, code, errno);
        // From here on the target is being overwritten: a failure keeps the new file (see below).
        std::vector<char> buffer(1 << 20);
        off_t at = 0;
        int problem = 0;
        while (at < st.st_size && problem == 0) {
            const ssize_t n = ::pread(m_fd, buffer.data(), buffer.size(), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                problem = n == 0 ? EIO : errno;
                break;
            }
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::pwrite(m_out, buffer.data() + done, static_cast<std::size_t>(n - done), at + done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0) {
                    problem = w == 0 ? ENOSPC : errno;
                    break;
                }
                done += w;
            }
            at += n;
        }
        if (problem == 0 && ::ftruncate(m_out, st.st_size) != 0)
            problem = errno;
        if (problem == 0 && ::fsync(m_out) != 0)
            problem = errno;
        if (::close(m_out) != 0 && problem == 0)
            problem = errno;
        m_out = -1;
        if (problem != 0) {
            keptIn = m_temp;
            ::close(m_fd);
            m_fd = -1;
            m_temp.clear();
            code = problem;
            error = QStringLiteral("%1; the workbook is not complete, the whole new workbook is kept in \"%2\"")
                        .arg(qt_error_string(problem), keptIn);
            return false;
        }
        discard();
        return true;
    }

    bool fail(QString& error, int& code, const QString& why, int number)
    {
        error = why;
        code = number;
        discard();
        return false;
    }
    bool fail(QString& error, int& code, int number) { return fail(error, code, qt_error_string(number), number); }

    // Notes why the file failed, by the system's error number.
    void note(int code)
    {
        if (m_failure.isEmpty()) {
            m_failure = qt_error_string(code);
            m_code = code;
        }
    }

    static constexpr const char* kAccessAcl = "system.posix_acl_access";

    QString m_target;        // the file written (a symbolic link followed)
    QString m_temp;          // the new file beside it
    int m_fd = -1;
    int m_out = -1;          // the target, opened for the copy into it
    zip_error_t m_error;
    bool m_keep = false;     // a file is replaced: its owner, group and mode
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    mode_t m_mode = 0;
    bool m_committed = false;
    QString m_failure;
    int m_code = 0;
};

}  // namespace

// Before a save copies the new workbook into the very file this workbook reads its parts from (see
// FileSink), the parts go on being read from a copy of that file in the private temporary folder, as
// the file itself holds the new workbook then. False, and the reason, when that copy cannot be made.
bool Workbook::Private::keepOwnCopy(const QString& target, QString& error)
{
    if (!archive || readPath.isEmpty() || !(FileIdentity::Of(target) == readIdentity))
        return true;   // read from memory, or from another file (or one already changed in place)
    const auto cannot = [&error](const QString& why) {
        error = QStringLiteral("no copy of the workbook can be kept while it is written into: %1").arg(why);
        return false;
    };
    QString folder = Paths::PrivateTempFolder();
    if (folder.isEmpty())
        folder = Paths::TempFolder();
    auto copy = std::make_unique<QTemporaryFile>(folder + QStringLiteral("/workbook-XXXXXX.xlsx"));
    QFile in(target);
    if (!copy->open())
        return cannot(copy->errorString());
    if (!in.open(QIODevice::ReadOnly))
        return cannot(in.errorString());
    for (QByteArray chunk = in.read(1 << 20); !chunk.isEmpty(); chunk = in.read(1 << 20))
        if (copy->write(chunk) != chunk.size())
            return cannot(copy->errorString());
    if (in.error() != QFileDevice::NoError)
        return cannot(in.errorString());
    if (!copy->flush())
        return cannot(copy->errorString());
    int code = 0;
    zip_t* reopened = zip_open(QFile::encodeName(copy->fileName()).constData(), ZIP_RDONLY, &code);
    if (!reopened)
        return cannot(QStringLiteral("libzip error %1").arg(code));
    zip_discard(archive);
    archive = reopened;
    ownCopy = std::move(copy);
    return true;
}

// Adds every part to the archive being written: changed sheets as SheetWriters stream them, the
// structure parts that changed from memory, every other part as it is stored in the file read.
bool Workbook::Private::writeParts(zip_t* out, std::vector<std::unique_ptr<SheetWriter>>& writers, QString* error)
{
    // A formula that was overwritten leaves the calculation chain stale: it is dropped, with its
    // relationship and content type, and the spreadsheet program rebuilds it. (A row with a formula
    // that is written into counts as such.)
    bool formulaRemoved = false;
    for (const Sheet& s : sheets) {
        for (const auto& [row, cells] : s.edits) {
            const auto at = std::lower_bound(s.index.rows.begin(), s.index.rows.end(), row);
            if (at != s.index.rows.end() && *at == row
                && (s.index.flags[static_cast<std::size_t>(at - s.index.rows.begin())] & Formula))
                formulaRemoved = true;
        }
    }
    // Kept until the archive is closed, which reads them.
    std::map<std::string, QByteArray>& replaced = replacedParts;
    replaced.clear();
    std::string dropped;
    if (formulaRemoved && !calcChainPart.empty() && find(calcChainPart)) {
        dropped = calcChainPart;
        const std::string relsPart = RelsPart(workbookPart);
        pugi::xml_document rels;
        if (const QByteArray* bytes = structure(relsPart, nullptr); bytes && ParseXml(rels, *bytes)) {
            pugi::xml_node root = rels.document_element();
            for (pugi::xml_node r = root.first_child(); r;) {
                const pugi::xml_node next = r.next_sibling();
                if (IsNamed(r, "Relationship") && EndsWith(r.attribute("Type").value(), "/calcChain"))
                    root.remove_child(r);
                r = next;
            }
            replaced[relsPart] = WriteXml(rels);
        }
        pugi::xml_document types;
        if (const QByteArray* bytes = structure("[Content_Types].xml", nullptr); bytes && ParseXml(types, *bytes)) {
            pugi::xml_node root = types.document_element();
            const std::string partName = "/" + dropped;
            for (pugi::xml_node o = root.first_child(); o;) {
                const pugi::xml_node next = o.next_sibling();
                if (IsNamed(o, "Override") && partName == o.attribute("PartName").value())
                    root.remove_child(o);
                o = next;
            }
            replaced["[Content_Types].xml"] = WriteXml(types);
        }
    }

    // What was written may change the result of any formula of the workbook: every sheet holding
    // formulas is rewritten without their stored results, and the workbook asks for a full
    // calculation when it is opened (also when a sheet cannot be read here and may hold formulas).
    // Sheets without formulas are copied as they are stored.
    std::unordered_map<std::string, Sheet*> changed;
    const bool written = std::any_of(sheets.begin(), sheets.end(), [](const Sheet& s) { return !s.edits.empty(); });
    bool calculate = false;
    for (int i = 0; written && i < static_cast<int>(sheets.size()); ++i) {
        Sheet& stored = sheets[static_cast<std::size_t>(i)];
        if (stored.edits.empty() && !stored.indexed && stored.failure.isEmpty()) {
            // A sheet not written and not read is copied as stored unless a scan of its markup finds
            // a formula (one that cannot be read is copied, and may hold formulas).
            const int formulas = scanFormulas(stored);
            if (formulas <= 0) {
                calculate = calculate || formulas < 0;
                continue;
            }
        }
        Sheet* s = sheet(i, nullptr);
        if (!s)
            calculate = true;
        else if (s->index.formulas || !s->edits.empty())
            changed.emplace(s->part, s);
        calculate = calculate || (s && s->index.formulas);
    }
    if (calculate && !requestCalculation(replaced)) {
        SetError(error, QStringLiteral("the workbook part is no valid XML"));
        return false;
    }
    for (Sheet& s : sheets)
        if (!s.edits.empty() && !growTables(s, replaced, error))
            return false;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // Of two parts of one name only the first is ever read, and a zip holds each name once.
        if (e.name == dropped || entryIndex.at(e.name) != i)
            continue;
        if (!e.name.empty() && e.name.back() == '/') {
            if (zip_dir_add(out, e.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
                SetError(error, QStringLiteral("the workbook cannot be packed"));
                return false;
            }
            continue;
        }
        const QByteArray* data = e.held && e.index < 0 ? &e.data : nullptr;
        if (const auto r = replaced.find(e.name); r != replaced.end())
            data = &r->second;
        zip_source_t* part = nullptr;
        bool fresh = data != nullptr;
        if (const auto c = changed.find(e.name); c != changed.end()) {
            writers.push_back(std::make_unique<SheetWriter>(*this, *c->second));
            part = zip_source_function(out, &SheetWriter::Callback, writers.back().get());
            fresh = true;
        } else if (data) {
            part = zip_source_buffer(out, data->constData(), static_cast<zip_uint64_t>(data->size()), 0);
        } else {
            // A part the layer did not change is copied from the file read as it is stored there,
            // without unpacking it.
            part = zip_source_zip(out, archive, static_cast<zip_uint64_t>(e.index), ZIP_FL_COMPRESSED, 0, -1);
        }
        const zip_int64_t added = part ? zip_file_add(out, e.name.c_str(), part, ZIP_FL_ENC_UTF_8) : -1;
        if (added < 0) {
            if (part)
                zip_source_free(part);
            SetError(error, QStringLiteral("the workbook cannot be packed"));
            return false;
        }
        // What is packed anew is deflated at the fastest level: a sheet of hundreds of megabytes is
        // packed in a fraction of the time, for a file a little larger.
        if (fresh && zip_set_file_compression(out, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, 1) < 0) {
            SetError(error, QStringLiteral("the workbook cannot be packed"));
            return false;
        }
    }
    return true;
}

QByteArray Workbook::Pack(QString* error)
{
    zip_error_t zerror;
    zip_error_init(&zerror);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &zerror);
    if (!buffer) {
        SetError(error, QStringLiteral("no memory for the workbook"));
        zip_error_fini(&zerror);
        return {};
    }
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &zerror);
    zip_error_fini(&zerror);
    if (!archive) {
        SetError(error, QStringLiteral("the workbook cannot be packed"));
        zip_source_free(buffer);
        return {};
    }
    std::vector<std::unique_ptr<SheetWriter>> writers;
    QString failure;
    if (!d->writeParts(archive, writers, &failure) || zip_close(archive) < 0) {
        zip_discard(archive);
        for (const auto& w : writers)
            if (failure.isEmpty() && !w->failure().isEmpty())
                failure = w->failure();
        SetError(error, failure.isEmpty() ? QStringLiteral("the workbook cannot be packed") : failure);
        zip_source_free(buffer);
        return {};
    }
    QByteArray out;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        const zip_int64_t size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<qsizetype>(size));
            if (zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size)) != size)
                out.clear();
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    if (out.isEmpty())
        SetError(error, QStringLiteral("the workbook cannot be packed"));
    return out;
}

// A save prepared: the lock file it holds and the complete new workbook beside the file. Members go
// in reverse order: the new file (unless put in place) before the lock.
struct Workbook::Private::PendingSave {
    explicit PendingSave(const QString& name, std::unique_ptr<WorkbookLock> held)
        : lock(std::move(held)), fileName(name), sink(name)
    {
    }
    std::unique_ptr<WorkbookLock> lock;
    QString fileName;
    FileSink sink;
};

void Workbook::Private::PendingSaveEnd::operator()(PendingSave* save) const
{
    delete save;
}

namespace {

QString CannotWrite(const QString& fileName, const QString& why)
{
    return QStringLiteral("the workbook cannot be written to \"%1\": %2").arg(fileName, why);
}

}  // namespace

bool Workbook::Save(const QString& fileName, QString* error, SaveRefusal* refusal, bool onlyUnchanged)
{
    return Prepare(fileName, error, refusal, onlyUnchanged) && Commit(error, refusal);
}

bool Workbook::Prepare(const QString& fileName, QString* error, SaveRefusal* refusal, bool onlyUnchanged)
{
    Discard();
    if (refusal)
        *refusal = SaveRefusal();
    d->totalsTable.clear();
    // The save holds its lock file until the file is replaced (the caller may hold it already, for
    // the whole read, change and write); nothing is written while another program holds the workbook.
    std::unique_ptr<WorkbookLock> lock = WorkbookLock::Acquire(fileName, error, refusal);
    if (!lock)
        return false;
    const QString absolute = QFileInfo(fileName).absoluteFilePath();
    if (onlyUnchanged) {
        // The file read is replaced only while it is still that file; a workbook made new, or read
        // from another file, replaces none.
        const FileIdentity expected = absolute == d->readPath ? d->readIdentity : FileIdentity();
        if (!(FileIdentity::Of(fileName) == expected)) {
            if (refusal)
                refusal->Changed = true;
            SetError(error, QStringLiteral("the workbook \"%1\" was changed by another program since it was read").arg(fileName));
            return false;
        }
    }
    // The archive is written straight into a file beside the target, which replaces the target only
    // when it is complete; nothing of the size of a sheet is held in memory.
    std::unique_ptr<Private::PendingSave, Private::PendingSaveEnd> save(new Private::PendingSave(fileName, std::move(lock)));
    FileSink& sink = save->sink;
    zip_error_t zerror;
    zip_error_init(&zerror);
    zip_source_t* target = zip_source_function_create(&FileSink::Callback, &sink, &zerror);
    zip_t* archive = target ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, &zerror) : nullptr;
    zip_error_fini(&zerror);
    if (!archive) {
        if (target)
            zip_source_free(target);
        SetError(error, QStringLiteral("the workbook cannot be written to \"%1\"").arg(fileName));
        return false;
    }
    std::vector<std::unique_ptr<SheetWriter>> writers;
    QString failure;
    const bool parts = d->writeParts(archive, writers, &failure);
    if (!parts || zip_close(archive) < 0) {
        // Why, as a kind where one fits: a totals row, a sheet that cannot be read, the disk.
        Fault kind = d->totalsTable.isEmpty() ? Fault::None : Fault::TotalsRow;
        if (failure.isEmpty()) {
            for (const auto& w : writers)
                if (failure.isEmpty() && !w->failure().isEmpty()) {
                    failure = w->failure();
                    kind = Fault::Damaged;
                }
        }
        if (failure.isEmpty())
            failure = sink.failure().isEmpty() ? QString::fromUtf8(zip_strerror(archive)) : CannotWrite(fileName, sink.failure());
        if (refusal) {
            refusal->Kind = kind;
            refusal->Table = d->totalsTable;
            refusal->SystemError = kind == Fault::None ? sink.failureCode() : 0;
        }
        zip_discard(archive);
        SetError(error, failure);
        return false;
    }
    QString why;
    int code = 0;
    const auto keepOwnCopy = [this, &fileName](QString& e) { return d->keepOwnCopy(fileName, e); };
    if (!sink.committed() || !sink.prepare(why, code, keepOwnCopy)) {
        if (refusal)
            refusal->SystemError = code;
        SetError(error, CannotWrite(fileName, why));
        return false;
    }
    d->pending = std::move(save);
    return true;
}

bool Workbook::Commit(QString* error, SaveRefusal* refusal)
{
    if (refusal)
        *refusal = SaveRefusal();
    const std::unique_ptr<Private::PendingSave, Private::PendingSaveEnd> save = std::move(d->pending);
    if (!save) {
        SetError(error, QStringLiteral("no save of the workbook is prepared"));
        return false;
    }
    const QString& fileName = save->fileName;
    QString why, kept;
    int code = 0;
    const auto keepOwnCopy = [this, &fileName](QString& e) { return d->keepOwnCopy(fileName, e); };
    if (!save->sink.commit(why, code, kept, keepOwnCopy)) {
        if (refusal) {
            refusal->SystemError = code;
            refusal->KeptIn = kept;
        }
        SetError(error, CannotWrite(fileName, why));
        return false;
    }
    // The workbook is now what the file holds.
    d->readPath = QFileInfo(fileName).absoluteFilePath();
    d->readIdentity = FileIdentity::Of(fileName);
    return true;
}

void Workbook::Discard()
{
    d->pending.reset();
}
