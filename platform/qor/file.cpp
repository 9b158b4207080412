// Open system files over POSIX descriptors.
#include "internal.hpp"
#include "qor/file.h"
#include "runtime.hpp"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Gives callers a handle around one POSIX descriptor, with calls to read, write, seek, resize,
// copy and close. The loops read_fully and write_fully sit under the block calls, the text reader
// and the spool copy, and turn partial transfers into a full count or an error code. The position
// lives in the descriptor itself, so a read, write or seek moves where the next transfer starts.
// sysfile_close ends the life of the handle.
struct qor_sysfile {
    int fd;
};

namespace {

// Reads errno, so it must be called straight after the failed system call, before anything else
// can change it.
qor_err io_error()
{
    return errno == ENOENT ? QOR_ERR_NOT_FOUND : QOR_ERR_IO;
}

// Reads until count bytes came or the file ended.
qor_err read_fully(int fd, char *buffer, int64_t want, int64_t &got)
{
    got = 0;
    while (got < want) {
        ssize_t n = ::read(fd, buffer + got, size_t(want - got));
        // A signal came before any byte was moved; nothing is lost by asking again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return io_error();
        // got keeps the bytes that did arrive: asking 16 of a 10-byte file gives got 10 and
        // QOR_ERR_EOF, while asking exactly 10 ends the loop without an error.
        if (n == 0)
            return QOR_ERR_EOF;
        got += n;
    }
    return QOR_ERR_NONE;
}

qor_err write_fully(int fd, const char *buffer, int64_t want, int64_t &done)
{
    done = 0;
    while (done < want) {
        ssize_t n = ::write(fd, buffer + done, size_t(want - done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, since a write that makes no progress would keep this loop
        // running forever.
        if (n <= 0)
            return QOR_ERR_IO;
        done += n;
    }
    return QOR_ERR_NONE;
}

// The line break wanted by text-read flags; null keeps the file's own.
const char *line_break(long flags)
{
    // The order of the tests decides when several flags are set: Unix or native wins over Mac, and
    // Mac over PC.
    if (flags & (QOR_TEXT_LB_UNIX | QOR_TEXT_LB_NATIVE))
        return "\n";
    if (flags & QOR_TEXT_LB_MAC)
        return "\r";
    if (flags & QOR_TEXT_LB_PC)
        return "\r\n";
    return nullptr;
}

std::string convert_breaks(const std::string &text, const char *lb)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR LF is one break, so its LF is skipped. With lb "\n", "a\r\nb\rc" becomes
            // "a\nb\nc".
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += lb;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

namespace qor {

// Wraps an open descriptor (path.cpp opens files by name).
qor_filehandle sysfile_wrap(int fd)
{
    auto *f = new (std::nothrow) qor_sysfile{fd};
    // The descriptor belongs to this call from the start: if no handle can be made it is closed
    // here, and the caller must not close it again.
    if (!f)
        ::close(fd);
    return f;
}

} // namespace qor

extern "C" {

QOR_API qor_err sysfile_read(qor_filehandle f, int64_t *count, void *buffer)
{
    if (!f || !count || (*count > 0 && !buffer))
        return QOR_ERR_INVALID_PTR;
    if (*count < 0) {
        *count = 0;
        return QOR_ERR_GENERIC;
    }
    int64_t got = 0;
    // count goes in as the bytes wanted and comes out as the bytes moved, also when an error is
    // returned.
    qor_err e = read_fully(f->fd, static_cast<char *>(buffer), *count, got);
    *count = got;
    return e;
}

QOR_API qor_err sysfile_write(qor_filehandle f, int64_t *count, const void *buffer)
{
    if (!f || !count || (*count > 0 && !buffer))
        return QOR_ERR_INVALID_PTR;
    if (*count < 0) {
        *count = 0;
        return QOR_ERR_GENERIC;
    }
    int64_t done = 0;
    qor_err e = write_fully(f->fd, static_cast<const char *>(buffer), *count, done);
    *count = done;
    return e;
}

QOR_API qor_err sysfile_setpos(qor_filehandle f, long mode, int64_t offset)
{
    if (!f)
        return QOR_ERR_INVALID_PTR;
    int whence;
    switch (mode) {
    // The given offset is dropped, so the position stays where it is.
    case QOR_SYSFILE_ATMARK: whence = SEEK_CUR, offset = 0; break;
    case QOR_SYSFILE_FROMSTART: whence = SEEK_SET; break;
    // The offset is added to the end of the file: -10 lands ten bytes before it.
    case QOR_SYSFILE_FROMLEOF: whence = SEEK_END; break;
    case QOR_SYSFILE_FROMMARK: whence = SEEK_CUR; break;
    default: return QOR_ERR_GENERIC;
    }
    return ::lseek(f->fd, off_t(offset), whence) < 0 ? QOR_ERR_GENERIC : QOR_ERR_NONE;
}

QOR_API qor_err sysfile_getpos(qor_filehandle f, int64_t *position)
{
    if (!f || !position)
        return QOR_ERR_INVALID_PTR;
    off_t p = ::lseek(f->fd, 0, SEEK_CUR);
    *position = p < 0 ? 0 : int64_t(p);
    return p < 0 ? QOR_ERR_IO : QOR_ERR_NONE;
}

QOR_API qor_err sysfile_seteof(qor_filehandle f, int64_t size)
{
    if (!f)
        return QOR_ERR_INVALID_PTR;
    if (size < 0)
        return QOR_ERR_GENERIC;
    return ::ftruncate(f->fd, off_t(size)) < 0 ? QOR_ERR_IO : QOR_ERR_NONE;
}

QOR_API qor_err sysfile_geteof(qor_filehandle f, int64_t *size)
{
    if (!f || !size)
        return QOR_ERR_INVALID_PTR;
    struct stat st;
    if (::fstat(f->fd, &st) < 0) {
        *size = 0;
        return QOR_ERR_IO;
    }
    *size = int64_t(st.st_size);
    return QOR_ERR_NONE;
}

QOR_API qor_err sysfile_close(qor_filehandle f)
{
    if (!f)
        return QOR_ERR_INVALID_PTR;
    int rc = ::close(f->fd);
    // The handle is gone even when close reports an error, so it must not be used or closed again
    // after QOR_ERR_IO.
    delete f;
    return rc < 0 ? QOR_ERR_IO : QOR_ERR_NONE;
}

QOR_API qor_err sysfile_readtextfile(qor_filehandle f, qor_handle h, int64_t maxlen, long flags)
{
    if (!f || !h)
        return QOR_ERR_INVALID_PTR;
    int64_t size = 0;
    if (maxlen < 0 || sysfile_geteof(f, &size) != QOR_ERR_NONE)
        return QOR_ERR_GENERIC;
    // A maxlen of 0 means no limit, and one beyond the end of the file changes nothing.
    if (maxlen > 0 && maxlen < size)
        size = maxlen;
    // The converted text may double (LF to CR LF) and the handle size is a long.
    if (size > (LONG_MAX - 1) / 2)
        return QOR_ERR_OUT_OF_MEM;
    std::string text;
    try {
        text.resize(size_t(size));
        int64_t got = 0;
        // The text is taken from the start of the file wherever the position was, and the position
        // is left after the bytes read.
        if (::lseek(f->fd, 0, SEEK_SET) < 0)
            return QOR_ERR_IO;
        qor_err e = read_fully(f->fd, text.data(), size, got);
        if (e != QOR_ERR_NONE && e != QOR_ERR_EOF)
            return e;
        text.resize(size_t(got)); // the file may have shrunk meanwhile
        if (const char *lb = line_break(flags))
            text = convert_breaks(text, lb);
    } catch (const std::bad_alloc &) {
        return QOR_ERR_OUT_OF_MEM;
    }
    bool terminate = flags & QOR_TEXT_NULL_TERMINATE;
    // The terminator is part of the handle's size: "hello" takes 6 bytes with the flag and 5
    // without.
    long bytes = long(text.size()) + (terminate ? 1 : 0);
    if (qor_err r = sysmem_resizehandle(h, bytes); r != QOR_ERR_NONE)
        return r;
    sysmem_copyptr(text.data(), *h, long(text.size()));
    if (terminate)
        (*h)[text.size()] = 0;
    return QOR_ERR_NONE;
}

QOR_API qor_err sysfile_spoolcopy(qor_filehandle src, qor_filehandle dst, int64_t size)
{
    if (!src || !dst)
        return QOR_ERR_INVALID_PTR;
    if (size < 0)
        return QOR_ERR_GENERIC;
    char buffer[65536];
    while (size > 0) {
        // Copies from the current position of each file in pieces of at most 65536 bytes: a size
        // of 150000 goes as 65536, 65536 and 18928.
        int64_t want = size < int64_t(sizeof buffer) ? size : int64_t(sizeof buffer);
        int64_t got = 0, done = 0;
        if (qor_err e = read_fully(src->fd, buffer, want, got); e != QOR_ERR_NONE)
            return e;
        if (qor_err e = write_fully(dst->fd, buffer, got, done); e != QOR_ERR_NONE)
            return e;
        size -= got;
    }
    return QOR_ERR_NONE;
}

} // extern "C"
