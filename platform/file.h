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

#include <atomic>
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
    // ending in ".exe" (and their ".new" companions, also when staged) are
    // created executable, as the platform they come from runs any such file.
    // Never writes through a link: a path that is a symbolic link fails, and
    // so does a relative path with a link among its folders.
    static File CreateAlways(std::u16string_view path);

    // As CreateAlways, but an existing file keeps its content and the writes
    // continue at its end (a download resumed where it was cut).
    static File OpenToContinue(std::u16string_view path);

    // GENERIC_READ with OPEN_EXISTING and FILE_SHARE_READ. Folders are refused.
    static File OpenForReading(std::u16string_view path);

    bool IsOpen() const { return fd_ >= 0; }

    // After a failed OpenForReading: whether nothing lay at the path (no such
    // file or folder), so that nothing there needs removing either.
    bool Missing() const { return missing_; }

    // One write call; *written receives what the system took.
    bool Write(const void* data, size_t size, size_t* written) const;

    // Writes until every byte is taken; false at the first failed write.
    bool WriteAll(const void* data, size_t size) const;

    // Whether a Write or FlushToDisk of this file has failed because the disk
    // (or the user's share of it) is full: the one failure a user can mend
    // and must be told apart from the others. Stays set for the object's life.
    bool DiskFull() const { return diskFull_.load(std::memory_order_relaxed); }

    // Reads up to size bytes, going on after short reads until the end of
    // the file; *got receives the count read.
    bool Read(void* data, size_t size, size_t* got) const;

    bool GetSize(std::uint64_t* size) const;

    // A writer's file cut to nothing, the next write at its start.
    bool Empty() const;

    // Pushes what was written through to the disk (FlushFileBuffers).
    bool FlushToDisk() const;

    // Starts writing what was written to the disk without waiting for it;
    // FlushToDisk still makes it durable. Started for many files first, their
    // flushes then share the file system's commits; started for the part of a
    // large file already written, while the rest still arrives, the final
    // flush has little left. length 0: to the end. A hint: may do nothing.
    // May run on another thread beside Write.
    void StartFlush(std::uint64_t from = 0, std::uint64_t length = 0) const;

    // A written file that is now only looked at: readers of ours may open it
    // meanwhile, while this handle still keeps every other writer out. They
    // read through OpenStdioFile: on Windows this handle still counts as a
    // writer, which OpenForReading refuses to share with.
    bool AllowReaders() const;

    void Close();

  private:
    explicit File(int fd) : fd_(fd) {}
    static File NothingAt() {
        File file;
        file.missing_ = true;
        return file;
    }
    void NoteFailure(bool diskFull) const {
        if (diskFull) diskFull_.store(true, std::memory_order_relaxed);
    }
    int fd_ = -1;
    bool missing_ = false;
    mutable std::atomic<bool> diskFull_{false};
};

// A C stream on the path (_wfopen), with no sharing rules of its own.
FILE* OpenStdioFile(std::u16string_view path, const char* mode);

// Pushes what the stream holds through to the disk (fflush and fsync).
bool FlushStreamToDisk(FILE* file);

// Makes a folder's entries (a rename into it) durable.
void FlushFolderToDisk(std::u16string_view folder);

// Whether a path relative to the working directory is a symbolic link (a
// reparse point) or has one among its folders. Nothing is followed.
bool IsLinkOnPath(std::u16string_view relativePath);

// While one lives, the folders of relative paths are opened once and kept
// instead of walked from the working directory by every call: IsLinkOnPath
// and CreateFolderChainInside still look at each folder of the path (a stat
// against the kept one) and open it anew when it is another now, so a folder
// replaced by a link is refused as before; the other calls go into the kept
// folders as they are, never through a link. No folder may be removed
// meanwhile. Made and ended on one thread while no call of this header runs
// on another. Where folders are not walked one by one it does nothing.
class KeptFolders {
  public:
    KeptFolders();
    ~KeptFolders();
    KeptFolders(const KeptFolders&) = delete;
    KeptFolders& operator=(const KeptFolders&) = delete;
};

// Creates the missing folders of a path relative to the working directory
// without ever passing through a link. False when a component is a link or
// no folder, or a folder cannot be created.
bool CreateFolderChainInside(std::u16string_view relativePath);

// Whether a new file can be made in the working directory: one is made under
// a name of its own (GetTempFileNameW) and deleted again. False for a folder
// the user may not write, on a read-only or full disk.
bool WorkingFolderTakesFiles();

// Deletes a file (DeleteFileW) of a path relative to the working directory,
// never one reached through a link among its folders.
bool DeleteFileInside(std::u16string_view relativePath);

// Renames a file over another, atomically (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). Fails, changing
// nothing, when the target is held open by a reader or writer of ours (the
// sharing violation of the platform it comes from), is a link or a folder, or
// when a folder of a relative path is a link. On this platform the folder's
// entry is made durable by FlushFolderToDisk, which the caller may batch.
bool MoveFileReplacing(std::u16string_view from, std::u16string_view to);

// Puts `replacement` in place of `current`, which may be a running program,
// and keeps the previous file under `backup` (an old backup is deleted). At
// every moment `current` names a complete file: here a hard link makes the
// backup and one atomic rename the swap (ReplaceFileW with a backup name
// where there are no such links). Fails with `current` unchanged.
bool SwapInReplacement(std::u16string_view current, std::u16string_view replacement,
                       std::u16string_view backup);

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
