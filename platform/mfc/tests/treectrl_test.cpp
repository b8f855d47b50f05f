// The tree control and image list stand-ins: items, their state and overlay,
// selection, rows and hit tests, reflected deletion notices, and image lists
// cut from a bitmap with overlay images.
#include "mfc/imagelist.h"
#include "mfc/treectrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT IDB_STRIP = 300; // sixteen images of 16 x 16
constexpr UINT IDB_NARROW = 301;
// 256 pixels of width hold sixteen images of 16. The second bitmap, 8 wide, cannot fill even one.
const KorvantImageTemplate kStrip{256, 16};
const KorvantImageTemplate kNarrow{8, 16};

} // namespace

KORVANT_RESOURCE_TABLE(KORVANT_BITMAP(IDB_STRIP, 0x409, kStrip),
                       KORVANT_BITMAP(IDB_NARROW, 0x409, kNarrow));

namespace {

// Narrows the text so that comparisons and failure messages use plain std::string.
std::string Text(const CString& s) {
    return std::string(CStringA(s).GetString());
}

// A tree that frees its items' data on the reflected deletion notice.
class OwningTree : public CTreeCtrl {
    DECLARE_MESSAGE_MAP()
public:
    std::vector<std::string> deleted;
    void OnDeleteItem(NMHDR* pHeader, LRESULT* pResult) {
        auto* nm = reinterpret_cast<NMTREEVIEW*>(pHeader);
        // The notice carries the item's data in itemOld. That data is the heap string made by Add,
        // and this handler is where it is freed.
        auto* text = reinterpret_cast<std::string*>(nm->itemOld.lParam);
        deleted.push_back(text ? *text : "?");
        EXPECT_FALSE(IsItem(nm->itemOld.hItem)) << "the item is gone when its owner hears of it";
        delete text;
        *pResult = 0;
    }
};

// The reflected entry lets the control handle a notice it would otherwise send to its parent. Once
// handled here, the notice goes no further.
BEGIN_MESSAGE_MAP(OwningTree, CTreeCtrl)
ON_NOTIFY_REFLECT(TVN_DELETEITEM, OnDeleteItem)
END_MESSAGE_MAP()

// A parent that hears what the tree does not handle itself.
class Parent : public CWnd {
public:
    std::vector<UINT> codes;
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) override {
        // Records the notice code, and the TRUE below marks the notice as handled.
        codes.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
        *pResult = 0;
        return TRUE;
    }
};

// Stores a newly allocated copy of the text as the item's data and passes its ownership to the
// tree. Use it with OwningTree, whose deletion handler frees the string; a plain CTreeCtrl would
// not. New items get image 3 and selected image 4.
HTREEITEM Add(CTreeCtrl& tree, const char* text, HTREEITEM parent = TVI_ROOT,
              HTREEITEM after = TVI_LAST) {
    return tree.InsertItem(TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE, CString(text),
                           3, 4, 0, 0, reinterpret_cast<LPARAM>(new std::string(text)), parent,
                           after);
}

TEST(TreeCtrl, ItemsKeepTextDataImageAndOverlayState) {
    Parent parent;
    OwningTree tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE | TVS_HASLINES, RECT{0, 0, 200, 300}, &parent, 77));
    HTREEITEM scene = Add(tree, "Scene");
    HTREEITEM bodies = Add(tree, "Bodies", scene);
    HTREEITEM car = Add(tree, "Car", bodies);
    // "Bodies" is already there. Inserting at the front and then right after that item gives the
    // order First, AfterFirst, Bodies, which the sibling checks follow in both directions.
    HTREEITEM first = Add(tree, "First", scene, TVI_FIRST);
    HTREEITEM after = Add(tree, "AfterFirst", scene, first);
    EXPECT_EQ(tree.GetCount(), 5u);
    EXPECT_EQ(tree.GetRootItem(), scene);
    EXPECT_EQ(tree.GetChildItem(scene), first);
    EXPECT_EQ(tree.GetNextSiblingItem(first), after);
    EXPECT_EQ(tree.GetNextSiblingItem(after), bodies);
    EXPECT_EQ(tree.GetPrevSiblingItem(bodies), after);
    EXPECT_EQ(tree.GetParentItem(car), bodies);
    EXPECT_EQ(tree.GetNextItem(car, TVGN_PARENT), bodies);
    EXPECT_TRUE(tree.ItemHasChildren(bodies));
    EXPECT_FALSE(tree.ItemHasChildren(car));
    EXPECT_EQ(Text(tree.GetItemText(car)), "Car");
    EXPECT_EQ(*reinterpret_cast<std::string*>(tree.GetItemData(car)), "Car");

    int image = 0, selected = 0;
    ASSERT_TRUE(tree.SetItemImage(car, 7, 8));
    ASSERT_TRUE(tree.GetItemImage(car, image, selected));
    EXPECT_EQ(image, 7);
    EXPECT_EQ(selected, 8);
    // The overlay index sits in bits 8 to 11 of the state, so index 3 is stored as 0x300 and
    // shifting right by 8 gives 3 back.
    ASSERT_TRUE(tree.SetItemState(car, INDEXTOOVERLAYMASK(3), TVIS_OVERLAYMASK));
    EXPECT_EQ(tree.GetItemState(car, TVIS_OVERLAYMASK) >> 8, 3u);
    // The last argument is the mask of bits to change. Setting the bold bit must leave the overlay
    // bits alone.
    tree.SetItemState(car, TVIS_BOLD, TVIS_BOLD);
    EXPECT_EQ(tree.GetItemState(car, TVIS_OVERLAYMASK) >> 8, 3u) << "other bits stay";
    EXPECT_EQ(tree.GetItemState(car, TVIS_BOLD), TVIS_BOLD);

    TCHAR buffer[3];
    TVITEM item{};
    item.mask = TVIF_TEXT | TVIF_STATE;
    item.hItem = car;
    // Limits the returned state to the overlay bits, so the bold bit set above does not appear in
    // item.state.
    item.stateMask = TVIS_OVERLAYMASK;
    item.pszText = buffer;
    // The size counts the terminator, which leaves room for two characters of "Car".
    item.cchTextMax = 3;
    ASSERT_TRUE(tree.GetItem(&item));
    EXPECT_EQ(Text(CString(buffer)), "Ca") << "the text is cut to the buffer";
    EXPECT_EQ(item.state, INDEXTOOVERLAYMASK(3));

    // A handle of no item, or of a parent not in the tree, is refused.
    EXPECT_EQ(tree.InsertItem(_T("Orphan"), reinterpret_cast<HTREEITEM>(0x4)), nullptr);
    // The parent is valid but the item to insert after is not, and the insertion is refused
    // instead of falling back to the end.
    EXPECT_EQ(tree.InsertItem(_T("x"), scene, reinterpret_cast<HTREEITEM>(0x4)), nullptr);
    EXPECT_FALSE(tree.SetItemText(reinterpret_cast<HTREEITEM>(0x4), _T("x")));
    EXPECT_EQ(tree.GetItemData(reinterpret_cast<HTREEITEM>(0x4)), 0u);
    // Ends the window while the object is still a complete OwningTree, so the deletion notices
    // reach its handler and free the strings of the remaining items.
    tree.DestroyWindow();
}

TEST(TreeCtrl, DeletionIsReflectedChildrenFirstAndTheWindowsEndDeletesTheRest) {
    Parent parent;
    OwningTree tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE, RECT{0, 0, 200, 300}, &parent, 77));
    HTREEITEM scene = Add(tree, "Scene");
    HTREEITEM bodies = Add(tree, "Bodies", scene);
    Add(tree, "Car", bodies);
    Add(tree, "Trailer", bodies);
    Add(tree, "Views");
    tree.SelectItem(bodies);
    // Selecting an item notifies the parent. Clearing the record here makes the later check speak
    // for the deletion alone.
    parent.codes.clear();

    ASSERT_TRUE(tree.DeleteItem(bodies));
    // A branch is deleted from the bottom up: the children in their order, then the item itself.
    EXPECT_EQ(tree.deleted, (std::vector<std::string>{"Car", "Trailer", "Bodies"}));
    EXPECT_TRUE(parent.codes.empty()) << "a reflected notice does not reach the parent";
    // The selected item was deleted, and the selection does not move to a neighbour.
    EXPECT_EQ(tree.GetSelectedItem(), nullptr);
    EXPECT_FALSE(tree.DeleteItem(bodies)) << "a deleted handle stays invalid";
    // Five items were added and the branch took three, leaving "Scene" and "Views".
    EXPECT_EQ(tree.GetCount(), 2u);

    tree.deleted.clear();
    // Destroying the window deletes what is left, and the items are reported just as for an
    // explicit DeleteItem.
    tree.DestroyWindow();
    EXPECT_EQ(tree.deleted, (std::vector<std::string>{"Scene", "Views"}));
}

TEST(TreeCtrl, WithoutAReflectionHandlerTheParentHearsTheNotices) {
    Parent parent;
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE, RECT{0, 0, 200, 300}, &parent, 77));
    HTREEITEM a = tree.InsertItem(_T("A"));
    ASSERT_TRUE(tree.SelectItem(a));
    EXPECT_EQ(tree.GetItemState(a, TVIS_SELECTED), TVIS_SELECTED);
    EXPECT_EQ(tree.GetNextItem(nullptr, TVGN_CARET), a);
    ASSERT_TRUE(tree.DeleteItem(a));
    // A plain CTreeCtrl has no reflected handler, so the parent receives both notices in the order
    // of the calls. In the test above the deletion notice stopped at the tree.
    EXPECT_EQ(parent.codes, (std::vector<UINT>{TVN_SELCHANGED, TVN_DELETEITEM}));
}

TEST(TreeCtrl, RowsFollowExpansionAndHitTestsFindTheParts) {
    Parent parent;
    CTreeCtrl tree;
    ASSERT_TRUE(tree.Create(WS_VISIBLE, RECT{0, 0, 200, 300}, &parent, 77));
    HTREEITEM scene = tree.InsertItem(_T("Scene"));
    HTREEITEM bodies = tree.InsertItem(_T("Bodies"), scene);
    HTREEITEM car = tree.InsertItem(_T("Car"), bodies);
    HTREEITEM views = tree.InsertItem(_T("Views"));
    RECT r;
    EXPECT_FALSE(tree.IsVisible(car));
    EXPECT_FALSE(tree.GetItemRect(car, &r, TRUE)) << "a collapsed branch has no rows";
    // Expands the collapsed ancestors of the item, here "Bodies" and "Scene", so that it gets a
    // row.
    ASSERT_TRUE(tree.EnsureVisible(car));
    EXPECT_TRUE(tree.IsVisible(car));
    EXPECT_EQ(tree.GetItemState(scene, TVIS_EXPANDED), TVIS_EXPANDED);

    ASSERT_TRUE(tree.GetItemRect(car, &r, TRUE)); // third row, second level
    EXPECT_EQ(r.top, 2 * kTreeRowHeight);
    // The label starts after two levels of indent and the image. Its width below is one character
    // width for each letter of "Car".
    EXPECT_EQ(r.left, 2 * kTreeIndent + kTreeImageWidth);
    EXPECT_EQ(r.right - r.left, 3 * kTreeCharWidth);

    struct Case {
        POINT at;
        HTREEITEM item;
        UINT flags;
    };
    // Three pixels into the third row, so a test point does not lie on a row border.
    const int y = 2 * kTreeRowHeight + 3;
    // The rows are Scene, Bodies, Car and Views from 0 to 3. Moving along the third row passes
    // indent, icon, label and the space to the right, and the item is reported for the whole row.
    // Row 4 is past the last item and adds TVHT_BELOW, while a point above the control gives
    // TVHT_NOWHERE alone.
    const Case cases[] = {
        {{r.left + 1, y}, car, TVHT_ONITEMLABEL},
        {{r.left - 3, y}, car, TVHT_ONITEMICON},
        {{2, y}, car, TVHT_ONITEMINDENT},
        {{r.right + 5, y}, car, TVHT_ONITEMRIGHT},
        {{20, 3 * kTreeRowHeight + 1}, views, TVHT_ONITEMLABEL},
        {{20, 4 * kTreeRowHeight + 1}, nullptr, TVHT_NOWHERE | TVHT_BELOW},
        {{20, -5}, nullptr, TVHT_NOWHERE},
    };
    for (const Case& c : cases) {
        UINT flags = 0;
        EXPECT_EQ(tree.HitTest(c.at, &flags), c.item) << c.at.x << "," << c.at.y;
        EXPECT_EQ(flags, c.flags) << c.at.x << "," << c.at.y;
    }
    tree.Expand(scene, TVE_COLLAPSE);
    UINT flags = 0;
    // Collapsing "Scene" removes the rows of "Bodies" and "Car", so "Views" moves up from row 3 to
    // row 1.
    EXPECT_EQ(tree.HitTest(POINT{20, kTreeRowHeight + 1}, &flags), views);
}

TEST(ImageList, CutFromABitmapWithMaskAndOverlays) {
    CImageList list;
    // Cuts the 256-pixel strip into 16-pixel images, which gives sixteen. The colour is kept with
    // the images as their mask.
    ASSERT_TRUE(list.Create(IDB_STRIP, 16, 4, RGB(255, 0, 255)));
    EXPECT_EQ(list.GetImageCount(), 16);
    int cx = 0, cy = 0;
    ASSERT_TRUE(list.GetIconSize(cx, cy));
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);
    ASSERT_NE(list.GetImage(12), nullptr);
    EXPECT_EQ(list.GetImage(12)->bitmapId, IDB_STRIP);
    EXPECT_EQ(list.GetImage(12)->mask, RGB(255, 0, 255));
    // Valid indexes run from 0 to 15; the image count itself gives null.
    EXPECT_EQ(list.GetImage(16), nullptr);

    struct Case {
        int image, overlay;
        BOOL ok;
    };
    // Overlay numbers start at 1 and end at 15, what the four state bits can hold besides 0. The
    // image must exist as well, so image 16 is refused.
    const Case cases[] = {{12, 1, TRUE}, {15, 4, TRUE},  {3, 15, TRUE},
                          {3, 0, FALSE}, {3, 16, FALSE}, {16, 2, FALSE}};
    for (const Case& c : cases)
        EXPECT_EQ(list.SetOverlayImage(c.image, c.overlay), c.ok) << c.image << "->" << c.overlay;
    EXPECT_EQ(list.GetOverlayImage(1), 12);
    EXPECT_EQ(list.GetOverlayImage(4), 15);
    // The refused call for image 16 must not leave overlay 2 registered.
    EXPECT_EQ(list.GetOverlayImage(2), -1);

    CBitmap more;
    ASSERT_TRUE(more.LoadBitmap(IDB_STRIP));
    // Add returns the index of the first new image, which equals the old count of 16, and the
    // strip brings sixteen more.
    EXPECT_EQ(list.Add(&more, RGB(0, 0, 0)), 16);
    EXPECT_EQ(list.GetImageCount(), 32);

    CImageList narrow;
    EXPECT_FALSE(narrow.Create(IDB_NARROW, 16, 0, 0)) << "a bitmap narrower than one image";
    EXPECT_FALSE(narrow.Create(999, 16, 0, 0)) << "no such bitmap";
    EXPECT_FALSE(narrow.Create(IDB_STRIP, 0, 0, 0));
    // The failed attempts leave the list without a handle.
    EXPECT_EQ(narrow.GetSafeHandle(), nullptr);

    CTreeCtrl tree;
    // Returns the list set before, here null. The tree has no window yet and still remembers the
    // list, and it hands back the same object instead of a copy.
    EXPECT_EQ(tree.SetImageList(&list, TVSIL_NORMAL), nullptr);
    EXPECT_EQ(tree.GetImageList(TVSIL_NORMAL), &list);
}

} // namespace
