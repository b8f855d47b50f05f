// Abstract source or sink of motion frames.
//
// Every data point (the file data point of the plug-in, live plug-ins, the
// scene as the sink "Scene3D") derives from this class; the router and the
// player talk to points only through its 27 virtual operations, whose order
// is fixed because plug-ins built separately call them by slot. The base
// keeps what all points share: the name, the frame buffer with playback
// navigation, the owner's automation interface (one reference held), the
// point's own error record, the initial stream mode and the body count.
#pragma once

#include "ZuCSimulationDataFrames.h"
#include "ZuTErrorDefEx.h"

#include "com/dispatch.h"

class CPropertyPage;
class ZuCSimulationDataTracker;

// What the router should do after a point handled a host notification.
enum ZuPOINT_StateEnum {
    ZuPOINT_STATE_UNCHANGED = 0,
    ZuPOINT_STATE_DEACTIVATE = 1,   // the router drops the point (source or sink)
    ZuPOINT_STATE_OFFLINE = 2,      // the player leaves online mode
    ZuPOINT_STATE_RECONFIGURED = 3, // the configuration text changed
};

class ZuCSimulationDataPoint {
public:
    explicit ZuCSimulationDataPoint(IDispatch* pOwner = nullptr,
                                    CString strName = CString(_T("Scene3D")));
    // Releases the owner and deletes the buffered frames.
    virtual ~ZuCSimulationDataPoint();
    // A copy would hold the owner and the frames twice; points are assigned.
    ZuCSimulationDataPoint(const ZuCSimulationDataPoint&) = delete;
    // Copies name, buffer, initial stream mode, error record and body count;
    // the owner becomes the other's owner (reference taken, old released).
    ZuCSimulationDataPoint& operator=(const ZuCSimulationDataPoint& other);

    virtual void CloseConnection() = 0;
    // A source with the initial stream mode fills its buffer here.
    virtual BOOL OpenConnection() = 0;
    virtual long GetVersion() = 0;
    // Stream type of the channel ("MDF"), empty without a channel.
    virtual CString GetType() = 0;
    virtual CString GetStream() = 0;
    // ZuPOINT_MODE_ bits; 0 without a channel.
    virtual long GetCommunicationMode() = 0;
    virtual BOOL SetChannelProperties(const CString& strType, const CString& strStream,
                                      long lMode) = 0;
    virtual BOOL CheckConsistency() = 0;
    virtual BOOL IsSource() = 0;
    virtual BOOL IsSink() = 0;
    virtual BOOL CanBeSource() = 0;
    virtual BOOL CanBeSink() = 0;
    virtual BOOL IsStreamSource() = 0;
    virtual BOOL IsBulkSource() = 0;
    // Body names of the stream joined by "|".
    virtual BOOL GetBodies(CString* pNames) = 0;
    // Stream types the point supports; returns their number.
    virtual long GetTypes(CStringList* pTypes) = 0;
    virtual BOOL StreamToBuffer() = 0;
    // The buffer's limit (0: none).
    virtual BOOL GetFrameBufferSize(unsigned long& n);
    virtual ZuCSimulationDataFrame* GetNext(unsigned long& index, int* wrapped = nullptr);
    virtual ZuCSimulationDataFrame* GetPrevious(unsigned long& index, int* wrapped = nullptr);
    // A sink takes the current frames of the sources.
    virtual BOOL SetSimulationData(ZuCSimulationDataTracker& tracker) = 0;
    // A source delivers its next frame; null when there is none.
    virtual ZuCSimulationDataFrame* GetSimulationData(unsigned long& index) = 0;
    // The pending error, cleared by the call; null when there is none.
    virtual ZuTErrorDefEx* GetLastError() = 0;
    // Takes an error record as pending; null clears it.
    virtual void OnError(ZuTErrorDefEx* pError) = 0;
    virtual ZuPOINT_StateEnum HandleNotification(long lCode, unsigned int uValue, long lValue) = 0;
    // A new page editing the point's settings; the caller owns it.
    virtual CPropertyPage* GetPropertyPage() = 0;

    // The owner with a new reference the caller releases; null without one.
    IDispatch* GetOwnerInterface() const;
    CString GetName() const;
    // "name : type : stream"; unless bFull, a stream path is cut to its
    // file name.
    CString GetConfigurationInfoText(int bFull);
    void SetInitialStreamMode(int bMode);
    int GetInitialStreamMode() const;
    int GetNumberOfBodies() const;

    ZuCSimulationDataFrame* GetRecent(unsigned long& index) const;
    int SetRecent(unsigned long index);
    int GetBufferedFrames(unsigned long& n) const;
    unsigned long GetRequestedFrameBufferSize() const;
    void SetFrameBufferSize(unsigned long n);
    int GetMaxFrameBufferSize(int nBodies) const;

protected:
    // Fill the point's own error record (class and kind into the packed
    // word, other bits kept) and pass it to OnError(ZuTErrorDefEx*).
    void OnError(ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog, unsigned int uNumber,
                 const CString& strText1, const CString& strText2);
    // As OnError, and the packed word's flag bit := lFlag AND 1.
    void OnErrorEx(long lFlag, ZuERR_ClassEnum eClass, ZuERR_DialogEnum eDialog,
                   unsigned int uNumber, const CString& strText1, const CString& strText2);

    void ResetFrameBuffer();
    ZuCSimulationDataFrame* GetNewFrameObject(unsigned long& index, int& isNew,
                                              int* full = nullptr);
    int Append(ZuCSimulationDataFrame* pFrame, unsigned long& count);
    // Also stored as the point's body count.
    void SetNumberOfBodiesForFrameBufferSizeCalculation(int nBodies);
    int IsFrameBufferAtLimit() const;

private:
    void SetOwner(IDispatch* pOwner);

    CString m_strName;
    ZuCSimulationDataFrames m_Frames;
    int m_bInitialStreamMode;
    IDispatch* m_pOwner;
    ZuTErrorDefEx m_Error;
    int m_nBodies;
};
