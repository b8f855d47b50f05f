// The motion-data-file channel of the file data point: reads frames from a
// ".mdf" text file (one time line and twelve numbers per body and frame) and
// writes recorded frames into a new one.
//
// Numbers are formatted and parsed with "." as the decimal separator by
// locale-independent conversions, so the process's locale is never touched.
// Every failure is reported through the channel's one error record, handed
// to the owning point as its pending error.
#pragma once

#include "ZuCChannel.h"
#include "ZuTErrorDefEx.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

class ZuCSimulationData;

class ZuCChannelMDF : public ZuCChannel {
    DECLARE_DYNCREATE(ZuCChannelMDF)

public:
    ZuCChannelMDF();
    ~ZuCChannelMDF() override;

    CString GetStream() override;
    long GetCommunicationMode() override;
    BOOL SetProperties(const CString& strStream, long lMode) override;
    BOOL CheckConsistency() override;
    BOOL IsSink() override;
    BOOL IsSource() override;
    void Close() override;
    BOOL Open() override;
    BOOL GetBodies(CString* pNames) override;
    BOOL ReadFrame(ZuCSimulationDataFrame* pFrame) override;
    BOOL WriteFrame(ZuCSimulationDataFrame* pFrame) override;
    int HandleNotification(long lCode, unsigned int uValue, long lValue) override;

    // TRUE (and the header is read again on the next use) when the file's
    // last-write time differs from the one stored.
    BOOL HasFileChanged();
    // CFRAMES of the header, 0 when not known.
    long GetFrameCount();

    // Largest body count a header may give: the frame buffer holds at least
    // one frame of 3000000 bodies, more would never fit.
    static constexpr long kMaxBodies = 3000000;

private:
    BOOL OpenFile(const CString& strPath, long lMode);
    BOOL ReadHeader();
    BOOL WriteHeader(unsigned long nBodies);
    void ReportError(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog, unsigned int uNumber,
                     const CString& strText1, const CString& strText2);
    void ClearError();

    bool IsOpen() const { return m_pFile != nullptr; }
    // The next line of the file, trimmed, skipping empty and comment lines;
    // false at the end of the file.
    bool ReadLine(std::string& line);
    // One line as it is, without its line end; false at the end of the file.
    bool ReadRawLine(std::string& line);
    // The same as a view, into the read buffer or m_strRaw: valid until
    // the next read.
    bool ReadRawLineView(std::string_view& line);
    // The next data line while a frame is read, split into its tokens (views
    // into line): time lines are consumed and set the current time.
    // Each token carries its value when it is a whole decimal number.
    struct Token {
        std::string_view text;
        double value;
        bool number;
    };
    bool ReadDataLine(std::string_view& line, std::vector<Token>& tokens);
    // Twelve numbers into the pose; false at a syntax error (syntaxError
    // set) or at the end of the file (numbers says how many were read).
    bool ReadPose(ZuCSimulationData* pPose, bool& syntaxError, int& numbers);
    bool WritePose(const ZuCSimulationData* pPose);
    uint64_t QueryLastWriteTime(bool& known) const;
    // The reader's place in the file: its offset and the number of lines
    // read before it.
    long Tell() const { return m_lBufferStart + static_cast<long>(m_nReadPos); }
    bool Seek(long lOffset, long lLine);
    // The next block of the file into the read buffer; false at the end.
    bool Fill();
    // The file's path with the line last read, for the reports of the data.
    CString Where() const;

    std::FILE* m_pFile = nullptr;
    // The reader's own buffer over the file (a source's stream is unbuffered):
    // lines are handed out as views into it.
    std::vector<char> m_ReadBuffer;
    size_t m_nReadPos = 0;
    size_t m_nReadEnd = 0;
    long m_lBufferStart = 0; // file offset of m_ReadBuffer[0]
    long m_lLine = 0;        // lines read so far
    long m_lFirstFrameLine = 0;
    // Buffers of the frame reader, kept so that reading a frame allocates
    // nothing but its poses.
    std::string m_strRaw;
    std::vector<Token> m_Tokens;
    CString m_strPath;
    uint64_t m_LastWriteTime = 0;
    DWORD m_dwMode = 0;
    long m_lFirstFramePos = -1;
    CString m_strBodyNames;
    long m_lFrameCount = 0;
    ZuTErrorDefEx m_Error;
    double m_dCurrentTime = 0.0;
    // Poses per frame written into the header of the file being recorded.
    unsigned long m_nWrittenBodies = 0;
};
