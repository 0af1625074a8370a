// Files with the sharing rules this program relies on. The rules hold among
// the program's own processes and threads: they are kept with open-file-
// description locks, which the kernel drops when the holder ends.
//
// - A file created for writing is held by its writer alone: nobody else of
//   ours may open it for reading or writing until it is closed.
// - A file opened for reading may be read by other readers meanwhile; it
//   cannot be opened while a writer holds it, and no writer can take it.
//
// A File object is used by one thread at a time, except that Write on one
// open file may be called from several threads (each call is one write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // GENERIC_WRITE with CREATE_ALWAYS: creates the file or empties an
    // existing one. Fails, leaving an existing file untouched, when the file
    // cannot be opened or another reader or writer of ours holds it. Names
    // ending in ".exe" (and their ".new" companions) are created executable,
    // as the platform they come from runs any such file.
    static File CreateAlways(std::u16string_view path);

    // GENERIC_READ with OPEN_EXISTING and FILE_SHARE_READ. Folders are refused.
    static File OpenForReading(std::u16string_view path);

    bool IsOpen() const { return fd_ >= 0; }

    // One write call; *written receives what the system took.
    bool Write(const void* data, size_t size, size_t* written) const;

    // Reads up to size bytes, going on after short reads until the end of
    // the file; *got receives the count read.
    bool Read(void* data, size_t size, size_t* got) const;

    bool GetSize(std::uint64_t* size) const;

    void Close();

private:
    explicit File(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A C stream on the path (_wfopen), with no sharing rules of its own.
FILE* OpenStdioFile(std::u16string_view path, const char* mode);

// Pushes what the stream holds through to the disk (fflush and fsync).
bool FlushStreamToDisk(FILE* file);

// Makes a folder's entries (a rename into it) durable.
void FlushFolderToDisk(std::u16string_view folder);

// Replaces the file's content with the bytes so that a failed write (a full
// disk) leaves the old content in place: the bytes go to a companion file
// "<name>.vltmp-XXXXXX" beside it, flushed, then renamed over it. A file that
// is a symbolic link stays one: the file it names gets the content, the
// companion beside that file. When no companion can be made there (a
// read-only folder holding a writable file) the file is rewritten in place
// and flushed. Nothing is written when the target cannot be opened for
// writing (missing folder, no access, held by a writer).
bool ReplaceFileContent(std::u16string_view path, std::string_view bytes);

}  // namespace platform
