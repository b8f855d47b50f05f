// Image lists of the class library, headless: an image list made from a
// bitmap resource cut into images of one width, with its mask colour and
// overlay images (1 to 15). Images are counted and named by index; no
// pixels are kept (a bitmap handle stands for its resource).
#pragma once

#include "mfc/bitmap.h"
#include "mfc/viewkit.h"

#include <vector>

using HIMAGELIST = struct KorvantImageList*;

#define ILC_MASK 0x0001u
#define ILC_COLOR 0x0000u
#define ILC_COLOR24 0x0018u
#define CLR_NONE 0xFFFFFFFFu

class CImageList {
public:
    CImageList() = default;
    ~CImageList();
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // An empty list of images cx by cy.
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow);
    // A list of the bitmap's images, each cx wide (the bitmap's width must
    // hold at least one); FALSE when no module of the chain holds the bitmap.
    BOOL Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask);
    BOOL DeleteImageList();
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    operator HIMAGELIST() const { return m_hImageList; }

    // Appends the bitmap's images; the index of the first, -1 when none fits.
    int Add(CBitmap* pBitmap, COLORREF crMask);
    int GetImageCount() const { return static_cast<int>(m_Images.size()); }
    BOOL GetIconSize(int& cx, int& cy) const;
    COLORREF GetBkColor() const { return CLR_NONE; }
    // Makes image nImage the overlay image nOverlay (1 to 15).
    BOOL SetOverlayImage(int nImage, int nOverlay);
    // The image behind an overlay index, -1 when none is set.
    int GetOverlayImage(int nOverlay) const;

    // Where each image came from: the bitmap's id and the image's place in it.
    struct Image {
        UINT bitmapId;
        int index;
        COLORREF mask;
    };
    const Image* GetImage(int nImage) const;

private:
    HIMAGELIST m_hImageList = nullptr;
    int m_cx = 0;
    int m_cy = 0;
    std::vector<Image> m_Images;
    int m_Overlays[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};
