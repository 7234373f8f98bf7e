// Adding files to a ZIP archive with zlib alone. The old archive's central
// directory is read from its end; each member kept is copied as it lies
// (local header, data and any descriptor), each file added is written as a
// local header, its deflated bytes and then its CRC and sizes in the
// header, and a new central directory and end record close the archive.
#include "commands/zip_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

#include "hostdos/host/file_contents.h"
#include "hostdos/host/sha256.h"
#include "hostdos/host/source_changes.h"
#include "hostdos/host/temporary_files.h"

namespace {

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::size_t local_header_bytes = 30;
constexpr std::size_t central_header_bytes = 46;
constexpr std::size_t end_record_bytes = 22;
// Past these, a member or an archive needs ZIP64, which libzip writes.
constexpr std::uint64_t most_bytes = 0xFFFF0000u;
constexpr std::size_t most_members = 0xFFFF;

// What libzip writes for a deflated member: made by Unix, version 6.3;
// version 2.0 needed; "maximum compression" (level 9) in the flags.
constexpr std::uint16_t made_by = (3 << 8) | 63;
constexpr std::uint16_t version_needed = 20;
constexpr std::uint16_t flags_best = 0x0002;
constexpr std::uint16_t method_deflate = 8;
// A file that deflating does not shrink is stored, as PKZIP stores it.
constexpr std::uint16_t version_needed_stored = 10;
constexpr std::uint16_t method_store = 0;
// How much of a file is deflated to tell whether deflating gains anything.
constexpr std::size_t probe_bytes = 16 * 1024;

std::uint32_t get16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t get32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void put16(std::string* out, std::uint32_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string* out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void set32(std::string* out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// DOS date and time of a host time, as libzip gives them (local time, no
// earlier than 1980).
void dos_date_time(std::int64_t mtime, std::uint16_t* date, std::uint16_t* time) {
    time_t t = static_cast<time_t>(mtime);
    struct tm local;
    std::memset(&local, 0, sizeof local);
    localtime_r(&t, &local);
    if (local.tm_year < 80) {
        local.tm_year = 80;
        local.tm_mon = 0;
        local.tm_mday = 1;
        local.tm_hour = local.tm_min = local.tm_sec = 0;
    }
    *date = static_cast<std::uint16_t>(((local.tm_year - 80) << 9) + ((local.tm_mon + 1) << 5) +
                                       local.tm_mday);
    *time = static_cast<std::uint16_t>((local.tm_hour << 11) + (local.tm_min << 5) +
                                       (local.tm_sec >> 1));
}

// A member of the old archive: its central directory record and where its
// local part (header, data, descriptor) lies.
struct OldMember {
    std::string central;  // the whole record, name, extra field and comment
    std::string name;
    std::uint64_t local_at = 0;
    std::uint64_t local_end = 0;
};

struct OldArchive {
    std::vector<OldMember> members;
    std::string comment;
};

// Reads the old archive's directory; false when it is one to leave to
// libzip (damaged, ZIP64, several disks, data before its first member).
bool read_old_archive(int fd, OldArchive* archive) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(end_record_bytes))
        return false;
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    std::size_t tail_size = static_cast<std::size_t>(std::min<std::uint64_t>(size, 65557));
    std::string tail(tail_size, '\0');
    if (!read_at(fd, size - tail_size, &tail[0], tail_size))
        return false;
    const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
    std::size_t end = std::string::npos;
    for (std::size_t at = tail_size - end_record_bytes + 1; at-- > 0;) {
        if (get32(t + at) == end_signature &&
            at + end_record_bytes + get16(t + at + 20) == tail_size) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos)
        return false;
    const unsigned char* e = t + end;
    std::uint32_t entries = get16(e + 10);
    std::uint32_t cd_size = get32(e + 12);
    std::uint32_t cd_offset = get32(e + 16);
    std::uint64_t end_at = size - tail_size + end;
    if (get16(e + 4) != 0 || get16(e + 6) != 0 || get16(e + 8) != entries || entries == 0xFFFF ||
        cd_size == 0xFFFFFFFFu || cd_offset == 0xFFFFFFFFu ||
        static_cast<std::uint64_t>(cd_offset) + cd_size != end_at)
        return false;
    if (end >= 20 && get32(e - 20) == zip64_locator_signature)
        return false;
    archive->comment.assign(tail, end + end_record_bytes, get16(e + 20));
    std::string cd(cd_size, '\0');
    if (cd_size > 0 && !read_at(fd, cd_offset, &cd[0], cd_size))
        return false;
    const auto* c = reinterpret_cast<const unsigned char*>(cd.data());
    std::size_t at = 0;
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (at + central_header_bytes > cd.size() || get32(c + at) != central_signature)
            return false;
        std::size_t length =
            central_header_bytes + get16(c + at + 28) + get16(c + at + 30) + get16(c + at + 32);
        if (at + length > cd.size() || get16(c + at + 34) != 0 ||
            get32(c + at + 20) == 0xFFFFFFFFu || get32(c + at + 24) == 0xFFFFFFFFu ||
            get32(c + at + 42) == 0xFFFFFFFFu)
            return false;
        OldMember member;
        member.central = cd.substr(at, length);
        member.name = cd.substr(at + central_header_bytes, get16(c + at + 28));
        member.local_at = get32(c + at + 42);
        archive->members.push_back(std::move(member));
        at += length;
    }
    if (at != cd.size())
        return false;
    // Each member's local part reaches to the next member's, or to the
    // central directory; the first begins the archive.
    std::vector<std::uint64_t> starts;
    for (const OldMember& m : archive->members) starts.push_back(m.local_at);
    std::sort(starts.begin(), starts.end());
    if (!starts.empty() && starts.front() != 0)
        return false;
    for (std::size_t i = 1; i < starts.size(); ++i)
        if (starts[i] == starts[i - 1])
            return false;
    for (OldMember& m : archive->members) {
        auto next = std::upper_bound(starts.begin(), starts.end(), m.local_at);
        m.local_end = next == starts.end() ? cd_offset : *next;
        unsigned char header[4];
        if (m.local_end - m.local_at < local_header_bytes || !read_at(fd, m.local_at, header, 4) ||
            get32(header) != local_signature)
            return false;
    }
    return true;
}

enum class Step { Done, Left, ReadFailed, WriteFailed, Changed };

// Writes one added file at the output's offset `at`: its header, its
// deflated bytes, then its CRC and sizes into the header; its central
// record in *central.
Step write_addition(int out, std::uint64_t at, ZipAddition* addition, std::string* central) {
    int in = open(addition->host_path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) {
        if (in >= 0)
            close(in);
        return Step::ReadFailed;
    }
    SourceState start = source_state_from(st);
    if (static_cast<std::uint64_t>(st.st_size) >= most_bytes) {
        close(in);
        return Step::Left;
    }
    bool deflating = zip_worth_deflating(in, static_cast<std::uint64_t>(st.st_size));
    std::uint16_t version = deflating ? version_needed : version_needed_stored;
    std::uint16_t flags = deflating ? flags_best : 0;
    std::uint16_t method = deflating ? method_deflate : method_store;
    std::uint16_t date = 0, time = 0;
    dos_date_time(addition->mtime, &date, &time);
    std::string header;
    put32(&header, local_signature);
    put16(&header, version);
    put16(&header, flags);
    put16(&header, method);
    put16(&header, time);
    put16(&header, date);
    put32(&header, 0);  // CRC, then the sizes, once known
    put32(&header, 0);
    put32(&header, 0);
    put16(&header, static_cast<std::uint32_t>(addition->name.size()));
    put16(&header, 0);
    header += addition->name;
    if (!write_all(out, header.data(), header.size())) {
        close(in);
        return Step::WriteFailed;
    }

    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflating && deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS,
                                  MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
        close(in);
        return Step::Left;
    }
    std::vector<unsigned char> input(1 << 16), output(1 << 16);
    uLong crc = crc32(0, nullptr, 0);
    Sha256 hash;
    std::uint64_t size = 0, compressed = 0;
    Step step = Step::Done;
    bool ended = false;
    while (step == Step::Done && !ended) {
        ssize_t got = read(in, input.data(), input.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            step = Step::ReadFailed;
            break;
        }
        ended = got == 0;
        size += static_cast<std::uint64_t>(got);
        if (size >= most_bytes) {
            step = Step::Left;
            break;
        }
        crc = crc32(crc, input.data(), static_cast<uInt>(got));
        sha256_update(&hash, input.data(), static_cast<std::size_t>(got));
        if (!deflating) {
            compressed += static_cast<std::uint64_t>(got);
            if (got > 0 && !write_all(out, input.data(), static_cast<std::size_t>(got)))
                step = Step::WriteFailed;
            continue;
        }
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            deflate(&stream, ended ? Z_FINISH : Z_NO_FLUSH);
            std::size_t made = output.size() - stream.avail_out;
            compressed += made;
            if (made > 0 && !write_all(out, output.data(), made)) {
                step = Step::WriteFailed;
                break;
            }
        } while (stream.avail_out == 0);
    }
    if (deflating)
        deflateEnd(&stream);
    if (step == Step::Done && source_changed_since(start, in, addition->host_path)) {
        addition->changed = true;
        step = Step::Changed;
    }
    close(in);
    if (step != Step::Done)
        return step;
    if (compressed >= most_bytes || at + header.size() + compressed >= most_bytes)
        return Step::Left;

    std::string figures;
    put32(&figures, static_cast<std::uint32_t>(crc));
    put32(&figures, static_cast<std::uint32_t>(compressed));
    put32(&figures, static_cast<std::uint32_t>(size));
    if (pwrite(out, figures.data(), figures.size(), static_cast<off_t>(at + 14)) !=
        static_cast<ssize_t>(figures.size()))
        return Step::WriteFailed;
    addition->size = size;
    addition->compressed = compressed;
    addition->stored_as_is = !deflating;
    addition->sha256 = sha256_final_hex(&hash);

    central->clear();
    put32(central, central_signature);
    put16(central, made_by);
    put16(central, version);
    put16(central, flags);
    put16(central, method);
    put16(central, time);
    put16(central, date);
    *central += figures;
    put16(central, static_cast<std::uint32_t>(addition->name.size()));
    put16(central, 0);  // extra field
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, (static_cast<std::uint32_t>(st.st_mode) & 0xFFFF) << 16);
    put32(central, static_cast<std::uint32_t>(at));
    *central += addition->name;
    return Step::Done;
}

// One entry of the new archive: an old member kept, or an addition.
struct Slot {
    const OldMember* old = nullptr;
    ZipAddition* addition = nullptr;
};

Step write_archive(int old_fd, const OldArchive& old, std::vector<ZipAddition>* additions,
                   int out) {
    std::vector<Slot> slots;
    std::map<std::string, std::size_t> by_name;
    for (const OldMember& m : old.members) {
        by_name.emplace(m.name, slots.size());
        slots.push_back(Slot{&m, nullptr});
    }
    for (ZipAddition& a : *additions) {
        auto it = by_name.find(a.name);
        a.replaced = it != by_name.end();
        if (a.replaced) {
            slots[it->second] = Slot{nullptr, &a};
        } else {
            by_name.emplace(a.name, slots.size());
            slots.push_back(Slot{nullptr, &a});
        }
    }
    if (slots.size() >= most_members)
        return Step::Left;
    std::string directory;
    std::uint64_t at = 0;
    for (const Slot& slot : slots) {
        std::string central;
        if (slot.old != nullptr) {
            std::uint64_t length = slot.old->local_end - slot.old->local_at;
            bool write_failed = false;
            int error = send_file_range(old_fd, slot.old->local_at, length, out, &write_failed);
            if (error != 0) {
                errno = error;
                return write_failed ? Step::WriteFailed : Step::ReadFailed;
            }
            central = slot.old->central;
            set32(&central, 42, static_cast<std::uint32_t>(at));
            at += length;
        } else {
            Step step = write_addition(out, at, slot.addition, &central);
            if (step != Step::Done)
                return step;
            at += local_header_bytes + slot.addition->name.size() + slot.addition->compressed;
        }
        if (at >= most_bytes)
            return Step::Left;
        directory += central;
    }
    std::string end;
    put32(&end, end_signature);
    put16(&end, 0);
    put16(&end, 0);
    put16(&end, static_cast<std::uint32_t>(slots.size()));
    put16(&end, static_cast<std::uint32_t>(slots.size()));
    put32(&end, static_cast<std::uint32_t>(directory.size()));
    put32(&end, static_cast<std::uint32_t>(at));
    put16(&end, static_cast<std::uint32_t>(old.comment.size()));
    end += old.comment;
    if (at + directory.size() >= most_bytes)
        return Step::Left;
    if (!write_all(out, directory.data(), directory.size()) ||
        !write_all(out, end.data(), end.size()))
        return Step::WriteFailed;
    return Step::Done;
}

}  // namespace

bool zip_no_room(int error) {
#ifdef EDQUOT
    if (error == EDQUOT)
        return true;
#endif
    return error == ENOSPC || error == EFBIG;
}

bool zip_worth_deflating(int in, std::uint64_t size) {
    if (size == 0)
        return true;
    std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(size, probe_bytes));
    std::vector<unsigned char> input(length);
    if (!read_at(in, 0, input.data(), length))
        return true;  // the reading proper says what went wrong
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        return true;
    std::vector<unsigned char> output(deflateBound(&stream, static_cast<uLong>(length)));
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    deflate(&stream, Z_FINISH);
    std::uint64_t made = stream.total_out;
    deflateEnd(&stream);
    return made * 100 < static_cast<std::uint64_t>(length) * 99;
}

ZipWrite write_zip_archive(const std::string& old_path, const std::string& path,
                           std::vector<ZipAddition>* additions, std::string* message) {
    OldArchive old;
    int old_fd = -1;
    if (!old_path.empty()) {
        old_fd = open(old_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (old_fd < 0 || !read_old_archive(old_fd, &old)) {
            if (old_fd >= 0)
                close(old_fd);
            return ZipWrite::Left;
        }
    }
    std::string temp;
    int out = make_temporary_file(path + ".XXXXXX", &temp);
    if (out < 0) {
        int error = errno;
        if (old_fd >= 0)
            close(old_fd);
        *message = std::strerror(error);
        return zip_no_room(error) ? ZipWrite::Full : ZipWrite::Failed;
    }
    Step step = write_archive(old_fd, old, additions, out);
    int error = errno;
    if (close(out) != 0 && step == Step::Done) {
        step = Step::WriteFailed;
        error = errno;
    }
    if (old_fd >= 0)
        close(old_fd);
    if (step == Step::Done && rename(temp.c_str(), path.c_str()) != 0) {
        step = Step::WriteFailed;
        error = errno;
    }
    if (step != Step::Done)
        unlink(temp.c_str());
    unregister_temporary_path(temp);
    switch (step) {
        case Step::Done:
            return ZipWrite::Written;
        case Step::Left:
            return ZipWrite::Left;
        case Step::Changed:
            return ZipWrite::Changed;
        case Step::ReadFailed:
            *message = std::string("Read error: ") + std::strerror(error);
            return ZipWrite::Failed;
        case Step::WriteFailed:
            *message = std::strerror(error);
            return zip_no_room(error) ? ZipWrite::Full : ZipWrite::Failed;
    }
    return ZipWrite::Failed;
}
