/*
 * Downloads one file request over HTTP into a temporary file, checks it and renames it over the
 * installed file. Open decides whether a partial file left by an earlier attempt can be resumed
 * with a range request. Otherwise it makes a fresh request and checks its length, type and status.
 * OpenTemporary then opens the target and resets the counters. Transfer is called repeatedly,
 * writing one block per call; at the end of the body it syncs, closes the file and calls Finish,
 * which checks length and CRC before InstallTemporary. The compressed engine supplies its own
 * GetFlavour, DownloadPath and Finish and steers the shared code through the flavour's compressed
 * flag.
 */
#include "DownloadEngine.h"

#include <sys/stat.h>

#include "ContentRange.h"
#include "Crc.h"
#include "InstallPermissions.h"
#include "LogMessage.h"
#include "OsFile.h"
#include "OsSysCalls.h"

namespace {

// These are the log formats of the uncompressed engine. With compressed false, sizes are checked
// against m_size and Transfer counts progress.
const DownloadEngine::Flavour kWholeFile = {
    "DownloadEngine::OpenUrl (%s).",
    "HTTPQueryInfo GetLastError(): %u",
    "DownloadFile - InternetReadFile failed (%s - %s). ErrorCode=%u",
    "Error %u writing download into the file (%s)",
    false,
};

// Makes an existing file writable for its owner, as the download replaces it.
void MakeWritable(const std::string& path) {
    // Adds only the owner's write bit, and only when it is missing; a file that does not exist is
    // left alone.
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0)
        ::chmod(path.c_str(), info.st_mode | S_IWUSR);
}

}  // namespace

const DownloadEngine::Flavour& DownloadEngine::GetFlavour() const { return kWholeFile; }

std::string DownloadEngine::DownloadPath() const { return m_request->m_localPath + ".tmp"; }

// The HTTP request is dropped before the base class closes.
void DownloadEngine::Close() {
    m_http.reset();
    HttpEngine::Close();
}

// Returns how many bytes of a partial download can be kept. Example: expected 1000 and a 400-byte
// file give 400. A 1000-byte file, or any file when expected is 0, is deleted and gives 0.
uint32_t DownloadEngine::ResumablePart(const std::string& path, uint32_t expected) {
    int64_t length = HY_OS::FileLength(path);
    if (length <= 0) return 0;
    if (expected != 0 && length < static_cast<int64_t>(expected))
        return static_cast<uint32_t>(length);
    // Nothing to go on from: the size is unknown, or the file is as long as the whole (or longer,
    // which no download of this file can have written).
    HY_LOG(LL_Status, kHttpFileCategory, "DownloadEngine::ResumablePart",
           "Not resuming %s: %lld bytes where %u are expected", path.c_str(),
           static_cast<long long>(length), expected);
    HY_OS::DeleteFile(path);
    return 0;
}

// Asks for the bytes from `from` to the end of the file. failure is set only when the request
// cannot be made. A 200 answer is kept in m_http so Open can use it as a fresh download, and any
// other refusal drops the request.
bool DownloadEngine::OpenRest(uint32_t from, uint32_t expected, int& failure) {
    const char* fn = "DownloadEngine::OpenRest";
    FileRequest& request = *m_request;
    failure = EC_Ok;
    uint32_t error = 0;
    m_http = HY_OS::HttpRequest::OpenUrl(m_host.Internet(), request.m_url, error,
                                         "Range: bytes=" + std::to_string(from) + "-");
    if (!m_http) {
        HY_LOG(LL_Error, kHttpFileCategory, fn, "InternetOpenUrl failed (%s). ErrorCode=%u",
               request.m_url.c_str(), error);
        failure = error == HY_OS::HTTP_ERROR_NAME_NOT_RESOLVED ? EC_HostNotFound : EC_RequestFailed;
        return false;
    }
    m_http->SetAbortFlag(m_host.AbortFlag());
    int status = m_http->Status();
    // A server that ignores ranges sends the whole file: it is taken from its start.
    if (status == 200) {
        HY_LOG(LL_Warning, kHttpFileCategory, fn,
               "The server sent the whole of %s instead of its rest", request.m_url.c_str());
        return false;
    }
    ContentRange range;
    int64_t length = -1;
    bool haveLength = m_http->ContentLength(length);
    // The rest is taken only when every check agrees. Example: with from 400 and expected 1000,
    // the answer must be a 206 carrying "bytes 400-999/1000" and, if a length is sent, a length of
    // 600.
    bool rest = status == 206 && ParseContentRange(m_http->RawHeaders(), range) &&
                range.first == from && range.last + 1 == expected && range.total == expected &&
                (!haveLength || length == static_cast<int64_t>(expected - from));
    if (rest) {
        HY_LOG(LL_Status, kHttpFileCategory, fn, "Resuming %s at byte %u of %u",
               request.m_url.c_str(), from, expected);
        return true;
    }
    HY_LOG(LL_Warning, kHttpFileCategory, fn,
           "The server did not send the rest of %s as asked (status %d): starting over",
           request.m_url.c_str(), status);
    m_http.reset();
    return false;
}

int DownloadEngine::Open() {
    const char* fn =
        GetFlavour().compressed ? "ComprDownloadEngine::OpenUrl" : "DownloadEngine::OpenUrl";
    FileRequest& request = *m_request;
    const Flavour& flavour = GetFlavour();
    HY_LOG(LL_Status, kHttpFileCategory, fn, flavour.openLog, request.m_url.c_str());
    m_bodyBytes = 0;
    request.m_bytesDone = 0;
    std::string target = DownloadPath();

    // The size the download itself must have: the final file's, or the compressed file's.
    uint32_t expected = flavour.compressed ? request.m_headerSize : request.m_size;
    m_expectedSize = expected;
    uint32_t resumeFrom = ResumablePart(target, expected);
    bool resumed = false;
    // A failed connection ends Open. A refused resume falls back to a fresh download, and the
    // partial file is deleted unless a whole-file answer is already waiting in m_http.
    if (resumeFrom != 0) {
        int failure = EC_Ok;
        resumed = OpenRest(resumeFrom, expected, failure);
        if (failure != EC_Ok) return failure;
        if (!resumed) {
            resumeFrom = 0;
            if (!m_http) HY_OS::DeleteFile(target);
        }
    }
    // A resumed file is appended to from resumeFrom, with the expected size as its limit.
    if (resumed) return OpenTemporary(target, resumeFrom, expected);

    uint32_t error = 0;
    // Reuses the whole-file answer OpenRest may have left instead of asking again.
    if (!m_http) m_http = HY_OS::HttpRequest::OpenUrl(m_host.Internet(), request.m_url, error);
    if (!m_http) {
        HY_LOG(LL_Error, kHttpFileCategory, fn, "InternetOpenUrl failed (%s). ErrorCode=%u",
               request.m_url.c_str(), error);
        return error == HY_OS::HTTP_ERROR_NAME_NOT_RESOLVED ? EC_HostNotFound : EC_RequestFailed;
    }
    m_http->SetAbortFlag(m_host.AbortFlag());

    int64_t length = 0;
    bool haveLength = m_http->ContentLength(length);
    // A missing length is not fatal: the headers are logged, length becomes 0 and the answer is
    // not accepted.
    if (!haveLength) {
        HY_LOG(LL_Error, kHttpFileCategory, fn,
               "HttpQueryInfo(HTTP_QUERY_CONTENT_LENGTH) Content-Length: %d failed", -1);
        if (flavour.compressed)
            HY_LOG(LL_Status, kHttpFileCategory, fn, flavour.headerDumpLog,
                   static_cast<unsigned>(HY_OS::LastSystemError()));
        else
            HY_LOG(LL_Status, kHttpFileCategory, fn, "Entire HTTP header:");
        HY_LOG(LL_Status, kHttpFileCategory, fn, "%s", m_http->RawHeaders().c_str());
        length = 0;
    } else if (length > UINT32_MAX) {
        // A file of 4 GiB or more cannot be a file of the list; the sizes are 32-bit.
        HY_LOG(LL_Error, kHttpFileCategory, fn, "FileInfo filesize mismatch with URL filesize");
        HY_LOG(LL_Error, kHttpFileCategory, fn, "URL: %s", request.m_url.c_str());
        return EC_Mismatch;
    }

    // accepted needs a length and a Content-Type other than text/html. It decides only the 404
    // check and the header log below, so an answer that is not accepted still goes on when its
    // status is below 400.
    bool accepted = false;
    if (haveLength) {
        std::string type;
        bool haveType = m_http->ContentType(type);
        if (haveType && type != "text/html") {
            // Example: the list expects 1000 bytes and the server reports 1200, so Open returns
            // EC_Mismatch before anything is written.
            if (expected != 0 && expected != static_cast<uint32_t>(length)) {
                HY_LOG(LL_Error, kHttpFileCategory, fn,
                       "FileInfo filesize mismatch with URL filesize");
                HY_LOG(LL_Error, kHttpFileCategory, fn, "URL: %s", request.m_url.c_str());
                if (flavour.compressed)
                    HY_LOG(LL_Error, kHttpFileCategory, fn, "Expected size: %u, reported size: %d",
                           expected, static_cast<int>(length));
                else
                    HY_LOG(LL_Error, kHttpFileCategory, fn, "Expected size: %d, reported size: %d",
                           static_cast<int>(expected), static_cast<int>(length));
                return EC_Mismatch;
            }
            accepted = true;
        } else {
            HY_LOG(LL_Error, kHttpFileCategory, fn,
                   "HttpQueryInfo(HTTP_QUERY_CONTENT_TYPE) failed");
        }
    }
    int status = m_http->Status();
    // Only the uncompressed engine gives a 404 its own message.
    if (!accepted && !flavour.compressed) {
        if (status == 404) {
            HY_LOG(LL_Error, kHttpFileCategory, fn, "URL not exists: %s", request.m_url.c_str());
            return EC_RequestFailed;
        }
        HY_LOG(LL_Status, kHttpFileCategory, fn, flavour.headerDumpLog,
               static_cast<unsigned>(HY_OS::LastSystemError()));
    }
    // An error answer is never taken for the file, whatever its length or type.
    if (status >= 400) {
        HY_LOG(LL_Error, kHttpFileCategory, fn, "HTTP status %d for %s", status,
               request.m_url.c_str());
        return EC_RequestFailed;
    }

    // The server's length is stored for progress and for Finish. A text/html or untyped answer
    // skips the size check above, but m_expectedSize and the limit below still hold the list's
    // size.
    if (haveLength) {
        if (flavour.compressed)
            request.m_headerSize = static_cast<uint32_t>(length);
        else
            request.m_size = static_cast<uint32_t>(length);
    }
    // A body may never run past the size the file list promised, whatever the server reports.
    return OpenTemporary(
        target, 0, expected != 0 ? expected : (haveLength ? static_cast<uint32_t>(length) : 0));
}

// Opens the target for writing, appending when resumeFrom is not zero, and resets the counters
// that Transfer uses.
int DownloadEngine::OpenTemporary(const std::string& target, uint32_t resumeFrom,
                                  uint32_t bodyLimit) {
    const char* fn =
        GetFlavour().compressed ? "ComprDownloadEngine::OpenUrl" : "DownloadEngine::OpenUrl";
    const Flavour& flavour = GetFlavour();
    m_bodyLimit = bodyLimit;
    m_bodyBytes = resumeFrom;
    // A resumed file's first part was written by an earlier attempt: it is read back at the end.
    m_writtenCrc = 0;
    // The running CRC is kept only for a fresh uncompressed download. The compressed engine checks
    // the unpacked file instead, and a resumed file is read back in Finish.
    m_writtenCrcKnown = resumeFrom == 0 && !flavour.compressed;
    if (!flavour.compressed) m_request->m_bytesDone = resumeFrom;
    int directoryError = CreateDirectoriesFor(target);
    if (directoryError != 0) {
        HY_LOG(LL_Error, kHttpFileCategory, fn, "Error %u while creating directory for '%s'.",
               static_cast<unsigned>(directoryError), target.c_str());
        return ClassOfSystemError(directoryError);
    }
    MakeWritable(target);
    int openError = 0;
    m_file = HY_OS::File::Open(
        target, resumeFrom != 0 ? HY_OS::FileMode::CreateAppend : HY_OS::FileMode::CreateWrite,
        &openError);
    if (!m_file.IsOpen()) {
        if (flavour.compressed)
            HY_LOG(LL_Error, kHttpFileCategory, fn, "Error %u preparing %s for download",
                   static_cast<unsigned>(openError), target.c_str());
        else
            HY_LOG(LL_Error, kHttpFileCategory, fn, "Error %u while opening file '%s'.",
                   static_cast<unsigned>(openError), target.c_str());
        return ClassOfSystemError(openError);
    }
    return EC_Ok;
}

// Reads and writes at most one block per call. done becomes true only once the body has ended and
// Finish has succeeded; any error code leaves it false.
int DownloadEngine::Transfer(bool& done) {
    const char* fn = GetFlavour().compressed ? "ComprDownloadEngine::DownloadComprFile"
                                             : "DownloadEngine::DownloadFile";
    FileRequest& request = *m_request;
    done = false;
    uint32_t error = 0;
    int64_t n = m_http->Read(Buffer(), kBlockSize, error);
    if (n < 0) {
        if (GetFlavour().compressed)
            HY_LOG(LL_Error, kHttpFileCategory, fn, GetFlavour().readFailedLog,
                   request.m_url.c_str(), error);
        else
            HY_LOG(LL_Error, kHttpFileCategory, fn, GetFlavour().readFailedLog,
                   m_http->PrimaryIp().c_str(), request.m_url.c_str(), error);
        return EC_ReadFailed;
    }
    if (n > 0) {
        CountReceived(static_cast<uint64_t>(n));
        // Example: with a limit of 1000, 900 bytes written and a 200-byte block, the total of 1100
        // is past the limit. None of the block is written, and the result is EC_Mismatch.
        if (m_bodyLimit != 0 &&
            static_cast<uint64_t>(m_bodyBytes) + static_cast<uint64_t>(n) > m_bodyLimit) {
            HY_LOG(LL_Error, kHttpFileCategory, fn,
                   "Download of %s runs past its expected size of %u bytes", request.m_url.c_str(),
                   m_bodyLimit);
            return EC_Mismatch;
        }
        if (!m_file.Write(Buffer(), static_cast<size_t>(n))) {
            int writeError = HY_OS::LastSystemError();
            HY_LOG(LL_Error, kHttpFileCategory, fn, GetFlavour().shortWriteLog,
                   static_cast<unsigned>(writeError), DownloadPath().c_str());
            return ClassOfSystemError(writeError);
        }
        m_bodyBytes += static_cast<uint32_t>(n);
        if (m_writtenCrcKnown)
            m_writtenCrc = CrcUpdate(m_writtenCrc, Buffer(), static_cast<size_t>(n));
        if (!GetFlavour().compressed) request.m_bytesDone += static_cast<uint32_t>(n);
        return EC_Ok;
    }
    // Where the file system can be synced as a whole, the patcher syncs finished files in
    // batches, before its CRC cache vouches for them; a sync per file would cost more than the
    // transfer of most files.
    if (!HY_OS::kFileSystemSync && !m_file.Sync()) {
        int syncError = HY_OS::LastSystemError();
        HY_LOG(LL_Error, kHttpFileCategory, fn, GetFlavour().shortWriteLog,
               static_cast<unsigned>(syncError), DownloadPath().c_str());
        return ClassOfSystemError(syncError);
    }
    // A read of zero bytes ends the body. The server's address is kept for the mismatch log before
    // the request is dropped, and Finish then checks and installs the file.
    m_file.Close();
    m_serverIp = m_http->PrimaryIp();
    m_http.reset();
    int result = Finish();
    if (result == EC_Ok) done = true;
    return result;
}

// bytesDone counts every body byte of the file, a resumed prefix included. When known, both m_size
// and the size captured in Open must equal it, and a zero m_crc skips the CRC check. Any mismatch
// deletes the temporary file.
int DownloadEngine::Finish() {
    const char* fn = "DownloadEngine::DownloadFile";
    FileRequest& request = *m_request;
    std::string temporary = DownloadPath();
    uint32_t bytesDone = request.m_bytesDone;
    bool good = (request.m_size == 0 || request.m_size == bytesDone) &&
                (m_expectedSize == 0 || m_expectedSize == bytesDone);
    uint32_t actual = 0;
    if (good && request.m_crc != 0) {
        // Every byte of the file went through the CRC as it was written; otherwise (a resumed
        // file) the file is read back.
        if (m_writtenCrcKnown)
            actual = m_writtenCrc;
        else if (!FileCrc(temporary, actual))
            good = false;
        good = good && actual == request.m_crc;
        request.m_actualCrc = actual;
    }
    if (!good) {
        HY_LOG(LL_Error, kHttpFileCategory, fn,
               "Downloaded file's length or CRC not matching the original's");
        HY_LOG(LL_Status, kHttpFileCategory, fn, "URL:        %s", request.m_url.c_str());
        HY_LOG(LL_Status, kHttpFileCategory, fn, "URL IP:     %s", m_serverIp.c_str());
        HY_LOG(LL_Status, kHttpFileCategory, fn, "Local File: %s", request.m_localPath.c_str());
        HY_LOG(LL_Status, kHttpFileCategory, fn, "Expected Length: %u, Downloaded Length: %u",
               request.m_size, bytesDone);
        HY_LOG(LL_Status, kHttpFileCategory, fn, "Expected CRC: 0x%08x, Downloaded CRC: 0x%08x",
               request.m_crc, actual);
        HY_OS::DeleteFile(temporary);
        return EC_Mismatch;
    }
    return InstallTemporary(temporary);
}

// Gives the new file the permissions worked out from the installed one, makes the installed file
// writable and renames the new file over it. The last-write time is stored only when it reads as a
// positive value.
int DownloadEngine::InstallTemporary(const std::string& temporary) {
    FileRequest& request = *m_request;
    InstalledFile previous = ExamineInstalledFile(request.m_localPath);
    if (!PrepareInstallPermissions(temporary, previous)) {
        int modeError = HY_OS::LastSystemError();
        HY_LOG(LL_Error, kHttpFileCategory, "DownloadEngine::InstallTemporary",
               "Error %u setting the permissions of (%s)", static_cast<unsigned>(modeError),
               temporary.c_str());
        HY_OS::DeleteFile(temporary);
        return ClassOfSystemError(modeError);
    }
    MakeWritable(request.m_localPath);
    if (!HY_OS::RenameFile(temporary, request.m_localPath)) {
        int renameError = HY_OS::LastSystemError();
        HY_LOG(LL_Error, kHttpFileCategory, "DownloadEngine::InstallTemporary",
               "Error %u; Copying completed file over old file failed (%s)",
               static_cast<unsigned>(renameError), request.m_localPath.c_str());
        return ClassOfSystemError(renameError);
    }
    int64_t written = HY_OS::LastWriteTimeMs(request.m_localPath);
    if (written > 0) request.m_lastWriteTime = static_cast<uint64_t>(written);
    return EC_Ok;
}
