// Bitmaps of the class library, headless: CBitmap loads a bitmap resource of
// the resource chain; its handle stands for the resource (id and size, no
// pixels), as icon handles do.
#pragma once

#include "mfc/controls.h"
#include "mfc/resources.h"

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
};

class CBitmap {
public:
    CBitmap() = default;
    ~CBitmap() = default;
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // FALSE when no module of the chain holds the bitmap.
    BOOL LoadBitmap(UINT nIDResource) {
        DeleteObject();
        const KorvantResource* r = KorvantFindResource(KORVANT_RT_BITMAP, nIDResource);
        if (!r || !r->data)
            return FALSE;
        m_pResource = r;
        return TRUE;
    }
    BOOL DeleteObject() {
        const BOOL had = m_pResource != nullptr;
        m_pResource = nullptr;
        return had;
    }
    HBITMAP GetSafeHandle() const {
        return reinterpret_cast<HBITMAP>(const_cast<KorvantResource*>(m_pResource));
    }
    operator HBITMAP() const { return GetSafeHandle(); }
    int GetBitmap(BITMAP* pBitmap) const {
        if (!m_pResource || !pBitmap)
            return 0;
        const auto* image = static_cast<const KorvantImageTemplate*>(m_pResource->data);
        *pBitmap = BITMAP{0, image->width, image->height};
        return static_cast<int>(sizeof(BITMAP));
    }
    // The resource id of a bitmap handle (0 for none).
    static UINT IdOf(HBITMAP hBitmap) {
        return hBitmap ? reinterpret_cast<const KorvantResource*>(hBitmap)->id : 0;
    }

private:
    const KorvantResource* m_pResource = nullptr;
};
