/*
 * Keeps image lists as records: Create hands out a handle value from a counter shared by all
 * lists, Add stores one entry per image, and the getters read entries back by index. The handle
 * doubles as the sign that a list exists, so Add and GetIconSize fail until a Create has
 * succeeded. DeleteImageList resets handle, images and overlays together, and both Create and the
 * destructor go through it.
 */
#include "imagelist.h"

#include <algorithm>
#include <cstdint>

namespace {
std::uintptr_t g_nextImageList = 0x1000;
}

CImageList::~CImageList() {
    DeleteImageList();
}

BOOL CImageList::Create(int cx, int cy, UINT, int, int) {
    if (cx <= 0 || cy <= 0)
        return FALSE;
    // The size check comes first, so a refused size leaves the existing list as it was.
    DeleteImageList();
    m_cx = cx;
    m_cy = cy;
    g_nextImageList += 4;
    m_hImageList = reinterpret_cast<HIMAGELIST>(g_nextImageList);
    return TRUE;
}

BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask) {
    CBitmap bitmap;
    BITMAP info{};
    if (cx <= 0 || !bitmap.LoadBitmap(nBitmapID) || !bitmap.GetBitmap(&info) || info.bmWidth < cx ||
        info.bmHeight <= 0)
        return FALSE;
    if (!Create(cx, info.bmHeight, ILC_MASK, 0, nGrow))
        return FALSE;
    return Add(&bitmap, crMask) >= 0;
}

BOOL CImageList::DeleteImageList() {
    const BOOL had = m_hImageList != nullptr;
    m_hImageList = nullptr;
    m_Images.clear();
    std::fill(std::begin(m_Overlays), std::end(m_Overlays), -1);
    return had;
}

int CImageList::Add(CBitmap* pBitmap, COLORREF crMask) {
    BITMAP info{};
    if (!m_hImageList || !pBitmap || !pBitmap->GetBitmap(&info) || info.bmWidth < m_cx)
        return -1;
    const int first = GetImageCount();
    const UINT id = CBitmap::IdOf(pBitmap->GetSafeHandle());
    // Integer division drops a partial image at the right edge: a bitmap 70 wide with images 16
    // wide gives 4.
    for (int i = 0; i < info.bmWidth / m_cx; ++i)
        m_Images.push_back(Image{id, i, crMask});
    return first;
}

BOOL CImageList::GetIconSize(int& cx, int& cy) const {
    if (!m_hImageList)
        return FALSE;
    cx = m_cx;
    cy = m_cy;
    return TRUE;
}

BOOL CImageList::SetOverlayImage(int nImage, int nOverlay) {
    if (nOverlay < 1 || nOverlay > 15 || nImage < 0 || nImage >= GetImageCount())
        return FALSE;
    m_Overlays[nOverlay] = nImage;
    return TRUE;
}

int CImageList::GetOverlayImage(int nOverlay) const {
    return nOverlay >= 1 && nOverlay <= 15 ? m_Overlays[nOverlay] : -1;
}

const CImageList::Image* CImageList::GetImage(int nImage) const {
    return nImage >= 0 && nImage < GetImageCount() ? &m_Images[nImage] : nullptr;
}
