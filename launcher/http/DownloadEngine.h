// Whole-file downloads: the response body is written to "<local path>.tmp", checked against the
// expected size and CRC, and only then moved over the local file, so a failed or lying download
// never replaces a good file.
//
// A download that was cut short leaves its temporary file behind, and the next attempt (in this
// run or a later one) asks only for the rest with a range request. The answer is taken as the
// rest only when it is a 206 whose Content-Range starts where the temporary file ends, runs to
// the end, and names the expected size as the total; a 200 carries the whole file and is taken
// from the start; anything else starts over with a plain request. The whole file's size and CRC
// are checked at the end as for any download, so bytes of another build are caught.
#pragma once

#include <memory>
#include <string>

#include "HttpEngine.h"

class DownloadEngine : public HttpEngine {
  public:
    explicit DownloadEngine(EngineHost& host) : HttpEngine(host) {}
    void Close() override;

    // What differs between the whole-file and the compressed-file engine.
    struct Flavour {
        const char* openLog;        // "...::OpenUrl (%s)."
        const char* headerDumpLog;  // the last system error, logged where the headers are examined
        const char* readFailedLog;
        const char* shortWriteLog;
        bool compressed;
    };

  protected:
    int Open() override;
    int Transfer(bool& done) override;
    virtual const Flavour& GetFlavour() const;
    // The file the body is written to.
    virtual std::string DownloadPath() const;
    // Called when the body has ended; 0 or a class.
    virtual int Finish();
    // Moves the checked temporary file over the local file and records its last-write time.
    int InstallTemporary(const std::string& temporary);

    // Where an unfinished download of `expected` bytes may go on: the length of the file at
    // `path` when it is shorter than that; 0 (the file deleted) when it is not, or nothing may be
    // resumed (the size is unknown).
    static uint32_t ResumablePart(const std::string& path, uint32_t expected);
    // Asks for the bytes from `from` on; true when the answer is their rest as asked. Otherwise
    // `m_http` is either a whole-file answer to take from the start, or empty when it failed
    // (`error`, the class of the failure, is then set unless the answer was merely unusable).
    bool OpenRest(uint32_t from, uint32_t expected, int& failure);
    // Opens the file the body goes to: appending after `resumeFrom` bytes, or afresh when 0. The
    // body may bring the file to `bodyLimit` bytes at most (0: no limit).
    int OpenTemporary(const std::string& target, uint32_t resumeFrom, uint32_t bodyLimit);

    std::unique_ptr<HY_OS::HttpRequest> m_http;
    // The body may not run past this many bytes (0: no limit); a longer body is a lying server.
    uint32_t m_bodyLimit = 0;
    // The size the file list promised, kept when the server reports none.
    uint32_t m_expectedSize = 0;
    uint32_t m_bodyBytes = 0;
    // The CRC of the bytes written so far, kept as they are written so that the finished file
    // need not be read back; only for a file written from its first byte in this attempt.
    uint32_t m_writtenCrc = 0;
    bool m_writtenCrcKnown = false;
    std::string m_serverIp;
};
