/*
 * Downloads a file as its gzip-compressed form and unpacks it into place. The shared
 * DownloadEngine code fetches the body into the path ending in ".gz", and because the flavour's
 * compressed flag is set it checks that body against m_headerSize instead of m_size. Finish then
 * checks the compressed length and unpacks the body into a ".tmp" file. It checks the unpacked
 * length and CRC against the request and hands the result to InstallTemporary. The compressed
 * download is deleted only when installation succeeds.
 */
#include "ComprDownloadEngine.h"

#include <zlib.h>

#include <cerrno>

#include "LogMessage.h"
#include "OsSysCalls.h"

namespace {

// These are the log formats and the compressed flag that the shared engine code reads through
// GetFlavour. The flag makes Open expect m_headerSize, and it stops Transfer from counting
// m_bytesDone, which Finish sets from the unpacked length instead.
const DownloadEngine::Flavour kCompressed = {
    "ComprDownloadEngine::OpenUrl (%s).",
    "HTTPQueryInfo GetLastError() : %u",
    "DownloadComprFile - InternetReadFile failed (%s). ErrorCode=%u",
    "Error %u; Writing download into the file (%s)",
    true,
};

constexpr size_t kUnpackBlock = 8192;
constexpr const char* kDecompressFn = "ComprDownloadEngine::DecompressFile";

// Closes the gzip reader on every return path of DecompressFile.
struct GzFile {
    gzFile file = nullptr;
    ~GzFile() {
        if (file) gzclose(file);
    }
};

}  // namespace

const DownloadEngine::Flavour& ComprDownloadEngine::GetFlavour() const { return kCompressed; }

std::string ComprDownloadEngine::DownloadPath() const { return m_request->m_localPath + ".gz"; }

// Unpacks source into target and counts the unpacked bytes in length; a limit of zero means no
// limit. It returns true both on success and when the limit is passed. In the second case length
// ends above the limit, so the caller's length check rejects the file.
bool ComprDownloadEngine::DecompressFile(const std::string& source, const std::string& target,
                                         uint32_t limit, int64_t& length) {
    length = 0;
    HY_OS::File out = HY_OS::File::Open(target, HY_OS::FileMode::CreateWrite);
    if (!out.IsOpen()) {
        HY_LOG(LL_Error, kHttpFileCategory, kDecompressFn,
               "HYHttpFileSession::ComprDownloadEngine::DecompressFile Unable to open target file");
        return false;
    }
    GzFile in;
    in.file = gzopen(source.c_str(), "rb");
    if (!in.file) {
        HY_LOG(LL_Error, kHttpFileCategory, kDecompressFn,
               "HYHttpFileSession::ComprDownloadEngine::DecompressFile Unable to open source file");
        return false;
    }
    // The reader would pass plain bytes through unchanged; a download that is not gzip is refused.
    if (gzdirect(in.file)) {
        HY_LOG(LL_Error, kHttpFileCategory, kDecompressFn,
               "HYHttpFileSession::ComprDownloadEngine::DecompressFile Unable to read source file");
        return false;
    }
    char block[kUnpackBlock];
    for (;;) {
        int n = gzread(in.file, block, sizeof block);
        if (n < 0) {
            HY_LOG(LL_Error, kHttpFileCategory, kDecompressFn,
                   "HYHttpFileSession::ComprDownloadEngine::DecompressFile Unable to read source file");
            return false;
        }
        if (n == 0) break;
        // A file that unpacks to more than the list promised is refused before it fills the disk.
        if (limit != 0 && length + n > static_cast<int64_t>(limit)) {
            // Example: with a limit of 10000, length 8192 and n 8192, the total of 16384 passes
            // the limit. That block is not written, and length becomes 16384 for Finish to reject.
            length += n;
            return true;
        }
        if (!out.Write(block, static_cast<size_t>(n))) {
            HY_LOG(LL_Error, kHttpFileCategory, kDecompressFn,
                   "HYHttpFileSession::ComprDownloadEngine::DecompressFile Unable to write target file");
            return false;
        }
        length += n;
    }
    // A stream cut short is a read error of the source, not a shorter file.
    int zerror = Z_OK;
    gzerror(in.file, &zerror);
    if (zerror != Z_OK && zerror != Z_STREAM_END) {
        HY_LOG(LL_Error, kHttpFileCategory, kDecompressFn,
               "HYHttpFileSession::ComprDownloadEngine::DecompressFile Unable to read source file");
        return false;
    }
    // Synced with the batch it belongs to, where the file system allows (see DownloadEngine).
    if (!HY_OS::kFileSystemSync && !out.Sync()) {
        HY_LOG(LL_Error, kHttpFileCategory, kDecompressFn,
               "HYHttpFileSession::ComprDownloadEngine::DecompressFile Unable to write target file");
        return false;
    }
    return true;
}

int ComprDownloadEngine::Finish() {
    const char* fn = "ComprDownloadEngine::DownloadComprFile";
    FileRequest& request = *m_request;
    std::string compressed = DownloadPath();
    std::string temporary = request.m_localPath + ".tmp";
    // When the list gave a compressed length, the body must be exactly that long. A mismatch is
    // reported as EC_Mismatch before anything is unpacked.
    if (request.m_headerSize != 0 && request.m_headerSize != m_bodyBytes) {
        HY_LOG(LL_Error, kHttpFileCategory, fn, "Decompressed file's CRC not matching the original's");
        HY_LOG(LL_Error, kHttpFileCategory, fn, "File: %s, Expected CRC: 0x%08x, Actual CRC: 0x%08x",
               request.m_localPath.c_str(), request.m_crc, 0u);
        return EC_Mismatch;
    }
    int64_t length = 0;
    // m_size, the unpacked length, bounds the unpacking, so a body that expands too far stops
    // early instead of being written in full.
    if (!DecompressFile(compressed, temporary, request.m_size, length)) {
        HY_LOG(LL_Error, kHttpFileCategory, fn, "Unable to decompress file %s", compressed.c_str());
        HY_OS::DeleteFile(temporary);
        return EC_FileError;
    }
    // Progress reports the unpacked length, clamped to 32 bits.
    request.m_bytesDone = static_cast<uint32_t>(std::min<int64_t>(length, UINT32_MAX));
    if (request.m_size != 0 && static_cast<int64_t>(request.m_size) != length) {
        HY_LOG(LL_Error, kHttpFileCategory, fn, "Decompressed file's length not matching the original's");
        HY_LOG(LL_Error, kHttpFileCategory, fn, "File: %s, Expected Len: %u, Actual Len: %u",
               request.m_localPath.c_str(), request.m_size, static_cast<unsigned>(length));
        HY_OS::DeleteFile(temporary);
        return EC_FileError;
    }
    // The CRC is of the unpacked file, so it is read back from the temporary file; a zero CRC in
    // the request skips the check.
    if (request.m_crc != 0) {
        uint32_t actual = 0;
        bool read = FileCrc(temporary, actual);
        request.m_actualCrc = actual;
        if (!read || actual != request.m_crc) {
            HY_LOG(LL_Error, kHttpFileCategory, fn, "Decompressed file's CRC not matching the original's");
            HY_LOG(LL_Error, kHttpFileCategory, fn, "File: %s, Expected CRC: 0x%08x, Actual CRC: 0x%08x",
                   request.m_localPath.c_str(), request.m_crc, actual);
            HY_OS::DeleteFile(temporary);
            return EC_Mismatch;
        }
    }
    int result = InstallTemporary(temporary);
    // The compressed file is kept whenever installation fails.
    if (result == EC_Ok) HY_OS::DeleteFile(compressed);
    return result;
}
