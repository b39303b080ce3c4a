/*
 * Keeps a B-tree of fixed-size entries in index pages: inner entries pair a key with a child page
 * number, leaf entries pair a key with its data, and the pages of a level are linked both ways.
 * Descend serves searches and changes alike, recording the slot taken on each level in a
 * TTesKeyPath. Insert and Delete change the leaf and, where needed, climb that path through
 * SplitUp or Rebalance, while the root keeps its page number. Larger edits work on TNode copies
 * that Store writes back. A new FChangeCount outdates cached positions.
 */
#include "engine/storage/BTree.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/common/Assert.h"
#include "engine/common/Exception.h"

namespace engine {

namespace {

// The order across a page boundary, which splits and merges rely on: the last
// leaf entry of one page orders at or before the first entry of the page after it.
// Only TES_ASSERT calls it, so the optimised tree never does.
[[maybe_unused]] bool InLeafOrder(const TTesBTreeKeyRef& keyRef, const uint8_t* last, const uint8_t* first) {
  const uint16_t keySize = keyRef.KeySize();
  return keyRef.CompareEntries(last, last + keySize, first, first + keySize) <= 0;
}

// Formats the error as an exception would, but hands back the text without throwing, so that
// CheckIntegrity can list a problem and go on.
std::string Message(const TTesNativeError& error, int64_t pageNo, int64_t entryNo) {
  return ETesException(error.Number, error.Text, {platform::TFormatArg(pageNo), platform::TFormatArg(entryNo)}).what();
}

}  // namespace

// Wraps entry A as a search entry, so two stored entries are ordered by the same Compare that
// searches use. Both data pointers are passed, which lets the leaf data decide between equal keys.
int TTesBTreeKeyRef::CompareEntries(const uint8_t* keyA, const uint8_t* dataA, const uint8_t* keyB,
                                    const uint8_t* dataB) const {
  TTesSearchEntry search;
  search.Key = keyA;
  search.Data = dataA;
  return Compare(search, keyB, dataB);
}

// A page copied out into memory. Entries is one flat byte array with a stride of EntrySize, and it
// can grow past what a page holds: Insert and SplitUp put the extra entry in first and split
// afterwards. Nothing reaches the page until Store.
struct TTesBTree::TNode {
  int32_t PageNo = -1;
  bool Root = false;
  bool Leaf = true;
  bool CreatedEmpty = false;
  int32_t Previous = -1;
  int32_t Next = -1;
  int Count = 0;
  int EntrySize = 0;
  std::vector<uint8_t> Entries;

  uint8_t* Entry(int i) { return Entries.data() + static_cast<size_t>(i) * EntrySize; }
  // The child number takes the last kChildSize bytes of an inner entry, right behind the key. On a
  // leaf those bytes belong to the entry itself, so callers check Leaf first.
  int32_t Child(int i) { return platform::ReadI32(Entry(i) + EntrySize - TTesIndexPage::kChildSize); }
  void SetChild(int i, int32_t pageNo) { platform::WriteI32(Entry(i) + EntrySize - TTesIndexPage::kChildSize, pageNo); }
  // The entry must not point into Entries itself, as the vector may move its bytes while
  // inserting. Position Count appends.
  void InsertAt(int i, const uint8_t* entry) {
    Entries.insert(Entries.begin() + static_cast<ptrdiff_t>(i) * EntrySize, entry, entry + EntrySize);
    ++Count;
  }
  void RemoveAt(int i) {
    auto at = Entries.begin() + static_cast<ptrdiff_t>(i) * EntrySize;
    Entries.erase(at, at + EntrySize);
    --Count;
  }
};

TTesBTree::TTesBTree(TTesPageManager& pages, const TTesBTreeKeyRef& keyRef, int32_t rootPageNo)
    : FPages(pages), FKeyRef(keyRef), FRootPageNo(rootPageNo) {}

// Whole entries that fit behind the page header and the index header; the division drops the
// remainder. With 4000 bytes left and entries of 24 bytes that gives 166, and 16 bytes stay
// unused.
int TTesBTree::Capacity(bool leaf) const {
  return static_cast<int>((FPages.PageSize() - TTesPageHeader::kSize - TTesIndexPage::kEntries) / EntrySize(leaf));
}

// A negative root number means that no tree exists: before CreateTree, or after DeleteTree has set
// it to -1.
void TTesBTree::RequireRoot() const {
  if (FRootPageNo < 0) RaiseTesError(native::N20070);
}

// Copies the page out, so the node stays usable after the guard is gone and can be changed without
// touching the page. Two nodes loaded from one page know nothing of each other; the one stored
// last wins.
TTesBTree::TNode TTesBTree::Load(int32_t session, int32_t pageNo) {
  if (pageNo < 0) RaiseTesError(native::N20071);
  TTesPageGuard guard = FPages.FetchPage(session, pageNo, ptTableIndex);
  TTesIndexPage page(guard.Buffer(), FPages.PageSize());
  TNode node;
  node.PageNo = pageNo;
  node.Root = page.IsRoot();
  node.Leaf = page.IsLeaf();
  node.CreatedEmpty = page.CreatedEmpty();
  node.Previous = page.Previous();
  node.Next = page.Next();
  node.Count = page.Count();
  node.EntrySize = EntrySize(node.Leaf);
  // Checked before the copy below, which would otherwise read past the end of the page on a
  // damaged count.
  if (node.Count > page.Capacity(node.EntrySize)) RaiseTesError(native::N20028, pageNo, node.Count);
  node.Entries.assign(page.Entries(), page.Entries() + static_cast<size_t>(node.Count) * node.EntrySize);
  return node;
}

// The links and count of a page without its entries: what walks along a level
// need. child0 is the first child of an inner page (-1 on leaves and empty pages).
TTesBTree::TLinks TTesBTree::LoadLinks(int32_t session, int32_t pageNo) {
  if (pageNo < 0) RaiseTesError(native::N20071);
  TTesPageGuard guard = FPages.FetchPage(session, pageNo, ptTableIndex);
  TTesIndexPage page(guard.Buffer(), FPages.PageSize());
  TLinks links;
  links.Leaf = page.IsLeaf();
  links.Previous = page.Previous();
  links.Next = page.Next();
  links.Count = page.Count();
  if (links.Count > page.Capacity(EntrySize(links.Leaf))) RaiseTesError(native::N20028, pageNo, links.Count);
  if (!links.Leaf && links.Count > 0) links.FirstChild = platform::ReadI32(page.Entries() + FKeyRef.KeySize());
  if (!links.Leaf && links.Count > 0) {
    links.LastChild = platform::ReadI32(page.Entry(links.Count - 1, InnerEntrySize()) + FKeyRef.KeySize());
  }
  return links;
}

// Appends the page numbers level by level, reading the inner pages but just the first page of a
// level of leaves. False means the numbers do not form a tree, and pages may then hold part of the
// result; a damaged count raises instead.
bool TTesBTree::CollectPages(int32_t session, std::vector<int32_t>& pages) {
  RequireRoot();
  const size_t start = pages.size();
  pages.push_back(FRootPageNo);
  std::vector<int32_t> level{FRootPageNo};
  bool leaves = LoadLinks(session, FRootPageNo).Leaf;
  for (int depth = 0; !leaves && !level.empty(); ++depth) {
    // A page that leads back to an ancestor would make the levels go on for ever, so the depth is
    // bounded.
    if (depth > 64) return false;  // pages that lead back up
    std::vector<int32_t> below;
    for (int32_t pageNo : level) {
      TTesPageGuard guard = FPages.FetchPage(session, pageNo, ptTableIndex);
      TTesIndexPage page(guard.Buffer(), FPages.PageSize());
      if (page.IsLeaf()) return false;  // the levels of a tree are even
      const int count = page.Count();
      if (count > page.Capacity(InnerEntrySize())) RaiseTesError(native::N20028, pageNo, count);
      for (int i = 0; i < count; ++i) {
        below.push_back(platform::ReadI32(page.Entry(i, InnerEntrySize()) + FKeyRef.KeySize()));
      }
    }
    pages.insert(pages.end(), below.begin(), below.end());
    // the children of one level are all leaves or all inner pages
    leaves = below.empty() || LoadLinks(session, below.front()).Leaf;
    level = std::move(below);
  }
  // Works on a sorted copy to keep the level order in pages, and leaves out what the caller had
  // there before. Sorting brings repeats together, 5 9 5 becoming 5 5 9, and puts a negative
  // number in front, so one look at each end of the question is enough.
  std::vector<int32_t> sorted(pages.begin() + static_cast<std::ptrdiff_t>(start), pages.end());
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end() && (sorted.empty() || sorted.front() >= 0);
}

// Rewrites the page's flags, links, count and entries from the node, so the node must be complete,
// links included. The count is not compared with the capacity here: an overfull node has to be
// split before it comes this far. FChangeCount is left to the callers.
void TTesBTree::Store(int32_t session, const TNode& node) {
  TTesPageGuard guard = FPages.FetchPage(session, node.PageNo, ptTableIndex);
  TTesIndexPage page(guard.Buffer(), FPages.PageSize());
  page.Initialise(node.Root, node.Leaf, FKeyRef.KeySize(), node.CreatedEmpty);
  page.SetPrevious(node.Previous);
  page.SetNext(node.Next);
  page.SetCount(static_cast<uint16_t>(node.Count));
  // An empty vector may return a null pointer, which memcpy must not be given even for zero bytes.
  if (!node.Entries.empty()) std::memcpy(page.Entries(), node.Entries.data(), node.Entries.size());
  guard.MarkDirty();
}

// The new tree is a single page that is root and empty leaf at once. Its number goes into
// FRootPageNo and is returned to the caller.
int32_t TTesBTree::CreateTree(int32_t session) {
  if (!EntriesFitPages()) RaiseTesError(native::N20174b);
  TTesPageGuard guard = FPages.NewPage(session, ptTableIndex);
  TTesIndexPage page(guard.Buffer(), FPages.PageSize());
  page.Initialise(true, true, FKeyRef.KeySize(), true);
  guard.MarkDirty();
  FRootPageNo = guard->PageNo();
  ++FChangeCount;
  return FRootPageNo;
}

// ClearTree frees the pages below the root and raises FChangeCount; the root page itself goes
// last. From then on RequireRoot turns calls away until CreateTree has run again.
void TTesBTree::DeleteTree(int32_t session) {
  RequireRoot();
  ClearTree(session);
  FPages.DeletePage(session, FRootPageNo);
  FRootPageNo = -1;
}

// Empties the tree but keeps the root page and its number. The page numbers are gathered first and
// deleted afterwards, because children can be found only while their parents are still readable,
// and an error during the walk then leaves the tree as it was.
void TTesBTree::ClearTree(int32_t session) {
  RequireRoot();
  std::vector<int32_t> pages;
  std::vector<int32_t> level{FRootPageNo};
  std::set<int32_t> seen{FRootPageNo};
  while (!level.empty()) {
    std::vector<int32_t> below;
    for (int32_t pageNo : level) {
      TNode node = Load(session, pageNo);
      if (pageNo != FRootPageNo) pages.push_back(pageNo);
      if (node.Leaf) continue;
      for (int i = 0; i < node.Count; ++i) {
        int32_t child = node.Child(i);
        // A child named twice is queued once, so damaged links can neither make the walk endless
        // nor get a page deleted twice.
        if (seen.insert(child).second) below.push_back(child);
      }
    }
    level = std::move(below);
  }
  for (int32_t pageNo : pages) FPages.DeletePage(session, pageNo);
  // The fresh node has no links and no entries. CreatedEmpty stays false, unlike on the page that
  // CreateTree makes.
  TNode root;
  root.PageNo = FRootPageNo;
  root.Root = true;
  root.Leaf = true;
  root.EntrySize = LeafEntrySize();
  Store(session, root);
  ++FChangeCount;
}

// Follows the child of entry 0 down to a leaf and copies that leaf's first entry, the lowest one
// under pageNo. An empty page on the way is an error, and the bound on the levels ends a walk
// through pages that form a loop.
void TTesBTree::FirstLeafEntry(int32_t session, int32_t pageNo, std::vector<uint8_t>& entry) {
  for (int level = 0; level < TTesKeyPath::kMaxLevels; ++level) {
    TTesPageGuard guard = FPages.FetchPage(session, pageNo, ptTableIndex);
    TTesIndexPage page(guard.Buffer(), FPages.PageSize());
    if (page.Count() == 0) RaiseTesError(native::N20028, pageNo, 0);
    if (page.IsLeaf()) {
      entry.assign(page.Entries(), page.Entries() + LeafEntrySize());
      return;
    }
    pageNo = platform::ReadI32(page.Entries() + FKeyRef.KeySize());
  }
  RaiseTesError(native::N20028b, pageNo, 0);
}

// An inner entry holds a key but no leaf data, hence the null. When the key alone cannot decide,
// the answer comes from the lowest leaf entry below the separator's child. That entry may order
// after the separator, as deletes leave separators unchanged.
int TTesBTree::CompareInner(int32_t session, const TTesSearchEntry& search, const uint8_t* entry) {
  int c = FKeyRef.Compare(search, entry, nullptr);
  if (c != TTesBTreeKeyRef::kNeedsLeafData) return c;
  // The child's first leaf entry decides, compared where it lies.
  int32_t pageNo = platform::ReadI32(entry + FKeyRef.KeySize());
  for (int level = 0; level < TTesKeyPath::kMaxLevels; ++level) {
    TTesPageGuard guard = FPages.FetchPage(session, pageNo, ptTableIndex);
    TTesIndexPage page(guard.Buffer(), FPages.PageSize());
    if (page.Count() == 0) RaiseTesError(native::N20028, pageNo, 0);
    if (page.IsLeaf()) return FKeyRef.Compare(search, page.Entries(), page.Entries() + FKeyRef.KeySize());
    pageNo = platform::ReadI32(page.Entries() + FKeyRef.KeySize());
  }
  RaiseTesError(native::N20028b, pageNo, 0);
}

// Walks from the root to a leaf and records page, slot and count for each level. With tieGoesRight
// false the leaf slot is the first entry not before the search, with true the first entry after
// it. The slot may equal the leaf's count, so callers check it before reading. SplitUp and
// Rebalance rely on the inner slots to find a page's place in its parent.
void TTesBTree::Descend(int32_t session, const TTesSearchEntry& search, bool tieGoesRight, TTesKeyPath& path) {
  RequireRoot();
  path.LevelCount = 0;
  int32_t pageNo = FRootPageNo;
  // A tie on an inner page means different things. With leaf data the search equals the first
  // entry under the child, so that entry lies to the right. By key alone, equal keys may already
  // begin at the end of the page to the left, so a search for the first one goes left.
  const bool innerTieRight = tieGoesRight || search.Data != nullptr;
  for (;;) {
    if (path.LevelCount >= TTesKeyPath::kMaxLevels) RaiseTesError(native::N20028b, pageNo, 0);
    TTesPageGuard guard = FPages.FetchPage(session, pageNo, ptTableIndex);
    TTesIndexPage page(guard.Buffer(), FPages.PageSize());
    const int count = page.Count();
    // A damaged count would send the search past the end of the page.
    if (count > page.Capacity(EntrySize(page.IsLeaf()))) RaiseTesError(native::N20028, pageNo, count);
    if (page.IsLeaf()) {
      const int size = LeafEntrySize();
      int lo = 0;
      int hi = count;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        const uint8_t* entry = page.Entry(mid, size);
        int c = FKeyRef.Compare(search, entry, entry + FKeyRef.KeySize());
        // For a search of 5 in 3 5 5 8, ties going left narrow lo and hi to slot 1, the first 5;
        // ties going right narrow them to slot 3, just behind the last 5.
        if (c > 0 || (c == 0 && tieGoesRight)) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      path.Levels[path.LevelCount++] = {pageNo, lo, count};
      return;
    }
    // An inner page without entries has no child to go on to, and the slot computed below would
    // not exist.
    if (count == 0) RaiseTesError(native::N20028, pageNo, 0);
    const int size = InnerEntrySize();
    // Entry 0 is left out of the search because it stands for everything before entry 1, whatever
    // its key bytes are. With separators 10 and 20 in slots 1 and 2, a search for 15 ends with lo
    // at 2 and takes slot 1. A search for 4 ends with lo at 1 and takes slot 0.
    int lo = 1;
    int hi = count;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      int c = CompareInner(session, search, page.Entry(mid, size));
      if (c > 0 || (c == 0 && innerTieRight)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    int position = lo - 1;
    path.Levels[path.LevelCount++] = {pageNo, position, count};
    pageNo = platform::ReadI32(page.Entry(position, size) + FKeyRef.KeySize());
  }
}

// Adds the entry before the first one that does not order before it; equal entries are not looked
// for or refused. When path is given, it points to the new entry afterwards. If the keys carry
// leaf data, entry.Data must be set.
void TTesBTree::Insert(int32_t session, const TTesSearchEntry& entry, TTesKeyPath* path) {
  TTesKeyPath local;
  Descend(session, entry, false, local);
  {
    // A leaf with room takes the entry in place, without copying the page out.
    TTesPageGuard guard = FPages.FetchPage(session, local.Leaf().PageNo, ptTableIndex);
    TTesIndexPage page(guard.Buffer(), FPages.PageSize());
    const int size = LeafEntrySize();
    const int count = page.Count();
    const int position = local.Leaf().Position;
    if (count < Capacity(true) && position >= 0 && position <= count) {
      uint8_t* at = page.Entry(position, size);
      // The regions overlap when more than one entry moves, so memmove is needed. The entries from
      // the slot on shift up by one; with 5 entries and slot 2, three of them move.
      std::memmove(at + size, at, static_cast<size_t>(count - position) * static_cast<size_t>(size));
      std::memcpy(at, entry.Key, FKeyRef.KeySize());
      if (FKeyRef.LeafDataSize() > 0) std::memcpy(at + FKeyRef.KeySize(), entry.Data, FKeyRef.LeafDataSize());
      page.SetCount(static_cast<uint16_t>(count + 1));
      page.SetCreatedEmpty(false);
      guard.MarkDirty();
      ++FChangeCount;
      if (path) {
        *path = local;
        // CheckPath compares this count with the page, so the old one would make the returned path
        // stale at once.
        path->Leaf().Count = count + 1;
      }
      return;
    }
  }
  // The leaf is full. The node takes one entry more than a page can hold, and SplitUp shares it
  // out before anything is stored.
  TNode leaf = Load(session, local.Leaf().PageNo);
  std::vector<uint8_t> bytes(static_cast<size_t>(LeafEntrySize()));
  std::memcpy(bytes.data(), entry.Key, FKeyRef.KeySize());
  if (FKeyRef.LeafDataSize() > 0) std::memcpy(bytes.data() + FKeyRef.KeySize(), entry.Data, FKeyRef.LeafDataSize());
  leaf.InsertAt(local.Leaf().Position, bytes.data());
  leaf.CreatedEmpty = false;
  ++FChangeCount;
  if (leaf.Count <= Capacity(true)) {
    Store(session, leaf);
    if (path) {
      *path = local;
      path->Leaf().Count = leaf.Count;
    }
    return;
  }
  SplitUp(session, local, local.LevelCount - 1, leaf);
  // The split may have moved the entry to another page, and local still describes the tree before
  // it, so the path is looked up again.
  if (path) Find(session, entry, TTesSearchDirection::First, *path);
}

// Divides an overfull node and gives the parent an entry for the new page; a parent that overflows
// in turn is split the same way one level up. The path must come from a Descend with no other
// change since, as its slots say where the new entries belong.
void TTesBTree::SplitUp(int32_t session, TTesKeyPath& path, int level, TNode& node) {
  // As in Rebalance: only the first page of the path may be, and must be, the root.
  if (node.Root != (level == 0)) RaiseTesError(native::N20028, node.PageNo, node.Count);
  // The right half gets the odd entry: 11 entries become 5 and 6. Starting at half also means that
  // the right page begins with a real key, which the parent needs as separator, and not with the
  // placeholder of entry 0.
  const int half = node.Count / 2;
  auto newNode = [&](bool leafKind) {
    TTesPageGuard guard = FPages.NewPage(session, ptTableIndex);
    TNode made;
    made.PageNo = guard->PageNo();
    made.Leaf = leafKind;
    made.EntrySize = EntrySize(leafKind);
    return made;
  };
  auto take = [&](TNode& target, int from, int to) {
    target.Entries.assign(node.Entries.begin() + static_cast<ptrdiff_t>(from) * node.EntrySize,
                          node.Entries.begin() + static_cast<ptrdiff_t>(to) * node.EntrySize);
    target.Count = to - from;
  };
  // The root page stays where it is and becomes an inner page over two new ones, so FRootPageNo
  // holds and the tree gets one level deeper. This is how Insert adds levels.
  if (node.Root) {
    TNode first = newNode(node.Leaf);
    TNode second = newNode(node.Leaf);
    take(first, 0, half);
    take(second, half, node.Count);
    TES_ASSERT(!node.Leaf || InLeafOrder(FKeyRef, first.Entry(first.Count - 1), second.Entry(0)));
    first.Next = second.PageNo;
    second.Previous = first.PageNo;
    Store(session, first);
    Store(session, second);
    TNode root;
    root.PageNo = node.PageNo;
    root.Root = true;
    root.Leaf = false;
    root.EntrySize = InnerEntrySize();
    // Zero bytes serve as the key of entry 0, which searches skip. The buffer is then reused for
    // entry 1 with the first key of the second page.
    std::vector<uint8_t> entry(static_cast<size_t>(root.EntrySize), 0);
    platform::WriteI32(entry.data() + FKeyRef.KeySize(), first.PageNo);
    root.InsertAt(0, entry.data());
    std::memcpy(entry.data(), second.Entries.data(), FKeyRef.KeySize());
    platform::WriteI32(entry.data() + FKeyRef.KeySize(), second.PageNo);
    root.InsertAt(1, entry.data());
    Store(session, root);
    return;
  }
  TNode right = newNode(node.Leaf);
  take(right, half, node.Count);
  node.Entries.resize(static_cast<size_t>(half) * node.EntrySize);
  node.Count = half;
  TES_ASSERT(!node.Leaf || InLeafOrder(FKeyRef, node.Entry(half - 1), right.Entry(0)));
  right.Previous = node.PageNo;
  right.Next = node.Next;
  // node.Next still names the old neighbour here. It must be linked back to the new page before
  // node.Next is changed below, or its number would be lost.
  if (node.Next != -1) {
    TNode after = Load(session, node.Next);
    after.Previous = right.PageNo;
    Store(session, after);
  }
  node.Next = right.PageNo;
  Store(session, node);
  Store(session, right);
  // The parent is loaded after the halves are stored. The entry for the new page goes right behind
  // the one the descent took, which keeps the children in key order; the entry of the left half
  // stays as it is, since its lower bound has not changed.
  TNode parent = Load(session, path.Levels[level - 1].PageNo);
  std::vector<uint8_t> entry(static_cast<size_t>(InnerEntrySize()), 0);
  std::memcpy(entry.data(), right.Entries.data(), FKeyRef.KeySize());
  platform::WriteI32(entry.data() + FKeyRef.KeySize(), right.PageNo);
  parent.InsertAt(path.Levels[level - 1].Position + 1, entry.data());
  if (parent.Count <= Capacity(false)) {
    Store(session, parent);
  } else {
    SplitUp(session, path, level - 1, parent);
  }
}

// Feeds the loader below from one flat array, which must hold count leaf entries back to back in
// tree order.
void TTesBTree::LoadSorted(int32_t session, const std::vector<uint8_t>& entries, int64_t count) {
  const size_t leafSize = static_cast<size_t>(LeafEntrySize());
  size_t at = 0;
  LoadSorted(session, count, [&](uint8_t* entry) {
    std::memcpy(entry, entries.data() + at, leafSize);
    at += leafSize;
  });
}

// Builds the tree from the leaves upwards without searching or splitting. next is called once for
// each entry, in ascending order, and must write a full leaf entry to the address given. The order
// is not checked here. The root must be empty; its page is reused and written last.
void TTesBTree::LoadSorted(int32_t session, int64_t count, const TSortedSource& next,
                           const std::function<void()>& spill) {
  RequireRoot();
  if (LoadLinks(session, FRootPageNo).Count != 0) RaiseTesError(native::N20020);
  const int leafSize = LeafEntrySize();
  const int innerSize = InnerEntrySize();
  const int keySize = FKeyRef.KeySize();
  ++FChangeCount;
  // What fits on one page goes straight into the root leaf. A count of zero lands here too and
  // leaves the page marked as created empty.
  if (count <= Capacity(true)) {
    TNode root;
    root.PageNo = FRootPageNo;
    root.Root = true;
    root.Leaf = true;
    root.CreatedEmpty = count == 0;
    root.EntrySize = leafSize;
    root.Count = static_cast<int>(count);
    root.Entries.resize(static_cast<size_t>(count) * static_cast<size_t>(leafSize));
    for (int64_t i = 0; i < count; ++i) next(root.Entries.data() + i * leafSize);
    Store(session, root);
    return;
  }
  // One level of pages over items (entries of the level's own size, handed over
  // in order), spread evenly so that every page is at least half full and linked
  // to its neighbours. Each page's number is taken one page ahead, as its left
  // neighbour links to it. The result: per page its number and its first key.
  struct TChild {
    int32_t PageNo;
    std::vector<uint8_t> FirstKey;
  };
  int64_t created = 0;
  auto newPageNo = [&] {
    int32_t pageNo = FPages.NewPage(session, ptTableIndex)->PageNo();
    // spill runs after each kLoadSpillPages new pages, counted over leaves and inner pages
    // together.
    if (spill && ++created % kLoadSpillPages == 0) spill();
    return pageNo;
  };
  auto buildLevel = [&](bool leaf, int64_t itemCount, const TSortedSource& item) {
    const int size = leaf ? leafSize : innerSize;
    const int64_t capacity = Capacity(leaf);
    // Rounds up, so a started page counts as one. For 250 items and a capacity of 100 this gives 3
    // pages, and take below deals out 84, 83 and 83 rather than leaving a last page with 50.
    const int64_t pages = (itemCount + capacity - 1) / capacity;
    std::vector<TChild> level;
    level.reserve(static_cast<size_t>(pages));
    TNode node;
    node.Leaf = leaf;
    node.EntrySize = size;
    int32_t pageNo = newPageNo();
    int32_t previous = -1;
    for (int64_t i = 0; i < pages; ++i) {
      const int64_t take = itemCount / pages + (i < itemCount % pages ? 1 : 0);
      node.Entries.resize(static_cast<size_t>(take * size));
      for (int64_t k = 0; k < take; ++k) item(node.Entries.data() + k * size);
      node.PageNo = pageNo;
      node.Count = static_cast<int>(take);
      node.Previous = previous;
      // The right neighbour's number must be known before this page is stored, so it is taken now
      // and used in the next round. The last page gets -1, and no page is taken in vain.
      node.Next = i + 1 < pages ? newPageNo() : -1;
      Store(session, node);
      level.push_back({node.PageNo, std::vector<uint8_t>(node.Entries.begin(), node.Entries.begin() + keySize)});
      previous = node.PageNo;
      pageNo = node.Next;
    }
    return level;
  };
  // Turns the pages of a finished level into the entries of the level above: first key, then page
  // number.
  auto innerItems = [&](const std::vector<TChild>& children) {
    std::vector<uint8_t> items(children.size() * static_cast<size_t>(innerSize), 0);
    for (size_t i = 0; i < children.size(); ++i) {
      uint8_t* item = items.data() + i * static_cast<size_t>(innerSize);
      std::memcpy(item, children[i].FirstKey.data(), static_cast<size_t>(keySize));
      platform::WriteI32(item + keySize, children[i].PageNo);
    }
    return items;
  };
  std::vector<TChild> children = buildLevel(true, count, next);
  // Levels are added until the children fit on the root. With an inner capacity of 100, 25,000
  // leaves need 250 pages above them, those need 3, and these 3 become the entries of the root.
  while (static_cast<int64_t>(children.size()) > Capacity(false)) {
    const std::vector<uint8_t> items = innerItems(children);
    size_t at = 0;
    children = buildLevel(false, static_cast<int64_t>(children.size()), [&](uint8_t* item) {
      std::memcpy(item, items.data() + at, static_cast<size_t>(innerSize));
      at += static_cast<size_t>(innerSize);
    });
  }
  TNode root;
  root.PageNo = FRootPageNo;
  root.Root = true;
  root.Leaf = false;
  root.EntrySize = innerSize;
  root.Entries = innerItems(children);
  root.Count = static_cast<int>(children.size());
  // As after a root split: the first entry stands for everything before the second.
  std::fill(root.Entries.begin(), root.Entries.begin() + keySize, 0);
  Store(session, root);
}

// Removes one entry and returns false if there is none that matches. The second part works on the
// full entry, so the right one goes even where several share a key.
bool TTesBTree::Delete(int32_t session, const TTesSearchEntry& search) {
  if (!search.Data) {
    // By key alone: the first equal entry. The descent needs its leaf data, as a
    // separator equal to the key leads to the left of it.
    TTesKeyPath found;
    if (Find(session, search, TTesSearchDirection::First, found) != TTesSearchResult::Found) return false;
    std::vector<uint8_t> key;
    std::vector<uint8_t> data;
    ReadEntry(session, found, key, data);
    TTesSearchEntry exact = search;
    exact.Key = key.data();
    exact.Data = data.data();
    exact.Prepared = nullptr;  // readied from the other key
    return Delete(session, exact);
  }
  TTesKeyPath path;
  Descend(session, search, false, path);
  TNode leaf = Load(session, path.Leaf().PageNo);
  const int position = path.Leaf().Position;
  // No look at the next leaf is needed. A search with leaf data goes right when it equals the
  // first entry of a page, so a slot behind the last entry means the entry is not in the tree.
  if (position >= leaf.Count) return false;
  const uint8_t* entry = leaf.Entry(position);
  if (FKeyRef.Compare(search, entry, entry + FKeyRef.KeySize()) != 0) return false;
  leaf.RemoveAt(position);
  ++FChangeCount;
  // Rebalance also stores the leaf, so it is called even when the page remains well filled.
  Rebalance(session, path, path.LevelCount - 1, leaf);
  return true;
}

// Stores the node after a removal, or merges it away if it has become too small, and carries on
// with the parent through RemoveChildEntry. The climb ends at the root or at the first level that
// needs no merge. Entries are not borrowed from a neighbour, so a page may remain under half full.
void TTesBTree::Rebalance(int32_t session, TTesKeyPath& path, int level, TNode& node) {
  // The root is the first page of every path: a root flag anywhere else, or none
  // on the first page, is damage, and the parent this would look for is not there.
  if (node.Root != (level == 0)) RaiseTesError(native::N20028, node.PageNo, node.Count);
  if (node.Root) {
    // A root left with one child takes that child's place, so the tree gets
    // shallower while the root keeps its page number.
    while (!node.Leaf && node.Count == 1) {
      int32_t childNo = node.Child(0);
      TNode child = Load(session, childNo);
      node.Leaf = child.Leaf;
      node.EntrySize = child.EntrySize;
      node.Entries = std::move(child.Entries);
      node.Count = child.Count;
      // The child was the only page of its level, so no neighbour links to it and it can go once
      // its entries have moved. The loop repeats if the entries taken over are again a single
      // child.
      FPages.DeletePage(session, childNo);
    }
    // An inner page without children would make Descend raise an error, so the empty tree goes
    // back to being a leaf.
    if (!node.Leaf && node.Count == 0) {
      node.Leaf = true;
      node.EntrySize = LeafEntrySize();
      node.Entries.clear();
    }
    node.Previous = -1;
    node.Next = -1;
    Store(session, node);
    return;
  }
  const int entrySize = node.EntrySize;
  const int dataSize = static_cast<int>(FPages.PageSize()) - TTesPageHeader::kSize;
  // Measured in bytes against half the entry space. With 4000 bytes and entries of 40, a page of
  // 50 stays as it is and one of 49 looks for a neighbour to join.
  const bool underflow = node.Count * entrySize < (dataSize - TTesIndexPage::kEntries) / 2;
  if (!underflow) {
    Store(session, node);
    return;
  }
  const int parentLevel = level - 1;
  const int position = path.Levels[parentLevel].Position;
  TNode parent = Load(session, path.Levels[parentLevel].PageNo);
  auto unlink = [&](TNode& gone) {
    if (gone.Previous != -1) {
      TNode before = Load(session, gone.Previous);
      before.Next = gone.Next;
      Store(session, before);
    }
    if (gone.Next != -1) {
      TNode after = Load(session, gone.Next);
      after.Previous = gone.Previous;
      Store(session, after);
    }
  };
  // An empty page goes without regard to its neighbours' room. They are linked to each other
  // first, while the page's own links are still at hand.
  if (node.Count == 0) {
    unlink(node);
    FPages.DeletePage(session, node.PageNo);
    RemoveChildEntry(session, path, parentLevel, position);
    return;
  }
  // The comparison is strict, so a merge leaves some space: with 4000 bytes and entries of 40, 49
  // and 50 entries may join, 50 and 50 may not.
  auto fits = [&](int otherCount) {
    return (node.Count + otherCount) * entrySize + TTesIndexPage::kEntries < dataSize;
  };
  const int keySize = FKeyRef.KeySize();
  if (position > 0) {
    // The neighbour comes from the parent and not from node.Previous, which may lie under another
    // parent. Merging across parents would need separators changed in both.
    TNode before = Load(session, parent.Child(position - 1));
    if (fits(before.Count)) {
      // Entry 0 of an inner page stands for everything; appended behind others
      // it needs its real lower bound, the separator of its page.
      if (!node.Leaf) std::memcpy(node.Entry(0), parent.Entry(position), static_cast<size_t>(keySize));
      TES_ASSERT(!node.Leaf || before.Count == 0 ||
                 InLeafOrder(FKeyRef, before.Entry(before.Count - 1), node.Entry(0)));
      // The left page keeps its number and its separator, as its lowest entry is unchanged. Only
      // the entry of the emptied page leaves the parent.
      before.Entries.insert(before.Entries.end(), node.Entries.begin(), node.Entries.end());
      before.Count += node.Count;
      before.Next = node.Next;
      Store(session, before);
      if (node.Next != -1) {
        TNode after = Load(session, node.Next);
        after.Previous = before.PageNo;
        Store(session, after);
      }
      FPages.DeletePage(session, node.PageNo);
      RemoveChildEntry(session, path, parentLevel, position);
      return;
    }
  }
  if (position + 1 < parent.Count) {
    TNode after = Load(session, parent.Child(position + 1));
    if (fits(after.Count)) {
      // The node's entries go in front, so the right page's entry 0 lands in the middle, where
      // searches do compare it. It gets its separator as key first.
      if (!after.Leaf) std::memcpy(after.Entry(0), parent.Entry(position + 1), static_cast<size_t>(keySize));
      TES_ASSERT(!node.Leaf || after.Count == 0 || InLeafOrder(FKeyRef, node.Entry(node.Count - 1), after.Entry(0)));
      after.Entries.insert(after.Entries.begin(), node.Entries.begin(), node.Entries.end());
      after.Count += node.Count;
      after.Previous = node.Previous;
      Store(session, after);
      if (node.Previous != -1) {
        TNode before = Load(session, node.Previous);
        before.Next = after.PageNo;
        Store(session, before);
      }
      FPages.DeletePage(session, node.PageNo);
      // The separator of the emptied page now leads to the merged one.
      parent.SetChild(position, after.PageNo);
      // Must be stored before the call below, which loads the parent again and would not see the
      // change. Keeping the left slot and dropping the right one gives the merged page the lower
      // separator of the two.
      Store(session, parent);
      RemoveChildEntry(session, path, parentLevel, position + 1);
      return;
    }
  }
  // Neither neighbour under this parent has room, so the node is stored underfull and the parent
  // stays untouched.
  Store(session, node);
}

// Takes the entry of a deleted page out of its parent and lets Rebalance store the parent. The
// path slots of the levels above still hold, since each of them changes only when the climb gets
// there.
void TTesBTree::RemoveChildEntry(int32_t session, TTesKeyPath& path, int level, int position) {
  TNode parent = Load(session, path.Levels[level].PageNo);
  if (position < 0 || position >= parent.Count) RaiseTesError(native::N20068);
  parent.RemoveAt(position);
  Rebalance(session, path, level, parent);
}

// Looks for the first or last entry equal to the search. On NotFound the path stands on a
// neighbour: for First the next entry after the search, for Last the nearest one before it, or the
// tree's first entry if there is none. For First behind the last entry the slot equals the count,
// and reading through that path raises an error.
TTesSearchResult TTesBTree::Find(int32_t session, const TTesSearchEntry& search, TTesSearchDirection direction,
                                 TTesKeyPath& path) {
  const bool last = direction == TTesSearchDirection::Last;
  Descend(session, search, last, path);
  TTesKeyPathLevel& leaf = path.Leaf();
  if (leaf.Count == 0) return TTesSearchResult::EmptyPage;
  TTesKeyPathLevel at = leaf;
  if (last) {
    // Upper bound: the entry before it is the last one not after the search.
    if (at.Position == 0) {
      TNode node = Load(session, at.PageNo);
      if (node.Previous == -1) {
        path.Leaf().Position = 0;
        return TTesSearchResult::NotFound;
      }
      TNode before = Load(session, node.Previous);
      // The inner levels led to the other leaf and no longer apply, so the path shrinks to the
      // leaf alone. Such a path serves for reading and stepping; SplitUp and Rebalance need a full
      // one from Descend.
      path.Levels[0] = {before.PageNo, before.Count - 1, before.Count};
      path.LevelCount = 1;
    } else {
      path.Leaf().Position -= 1;
    }
  } else if (at.Position >= at.Count) {
    // The leaf ended before a match, which does not yet mean there is none. With leaves 3 5 and 7
    // 7, a search for key 7 ties with the separator, goes left and stops behind the 5; the match
    // is the first entry of the next leaf.
    TNode node = Load(session, at.PageNo);
    if (node.Next == -1) return TTesSearchResult::NotFound;
    TNode after = Load(session, node.Next);
    path.Levels[0] = {after.PageNo, 0, after.Count};
    path.LevelCount = 1;
  }
  std::vector<uint8_t> key;
  std::vector<uint8_t> data;
  // The descent finds a place, not a match, so the entry there is read and compared once more to
  // tell Found from NotFound.
  ReadEntry(session, path, key, data);
  TTesSearchEntry probe = search;
  int c = FKeyRef.Compare(probe, key.data(), data.data());
  return c == 0 ? TTesSearchResult::Found : TTesSearchResult::NotFound;
}

// Confirms that the path still fits its leaf before anyone reads through it. The count serves as
// the sign of change: a path taken when the leaf had 12 entries is refused once it has 13. The
// guard is returned so that callers work on the very page that was checked.
TTesPageGuard TTesBTree::CheckPath(int32_t session, const TTesKeyPath& path) {
  if (path.Empty()) RaiseTesError(native::N20051);
  const TTesKeyPathLevel& leaf = path.Leaf();
  if (leaf.PageNo < 0) RaiseTesError(native::N20070);
  TTesPageGuard guard = FPages.FetchPage(session, leaf.PageNo, ptTableIndex);
  TTesIndexPage page(guard.Buffer(), FPages.PageSize());
  if (!page.IsLeaf() || page.Count() != leaf.Count) RaiseTesError(native::N20051);
  if (leaf.Position < 0 || leaf.Position >= leaf.Count) RaiseTesError(native::N20069);
  return guard;
}

// Copies the whole leaf out at once, so a scan can go through its entries without fetching the
// page for each.
void TTesBTree::ReadLeafEntries(int32_t session, int32_t pageNo, std::vector<uint8_t>& entries, int32_t& count) {
  if (pageNo < 0) RaiseTesError(native::N20071);
  TTesPageGuard guard = FPages.FetchPage(session, pageNo, ptTableIndex);
  TTesIndexPage page(guard.Buffer(), FPages.PageSize());
  if (!page.IsLeaf() || page.Count() > page.Capacity(LeafEntrySize()))
    RaiseTesError(native::N20028, pageNo, page.Count());
  count = page.Count();
  entries.assign(page.Entries(), page.Entries() + static_cast<size_t>(count) * LeafEntrySize());
}

// Takes entry 0 on each level. The path is filled in even for an empty tree, where it holds the
// root with a count of 0 and the result is false.
bool TTesBTree::First(int32_t session, TTesKeyPath& path) {
  RequireRoot();
  path.LevelCount = 0;
  int32_t pageNo = FRootPageNo;
  for (;;) {
    if (path.LevelCount >= TTesKeyPath::kMaxLevels) RaiseTesError(native::N20028b, pageNo, 0);
    const TLinks node = LoadLinks(session, pageNo);
    path.Levels[path.LevelCount++] = {pageNo, 0, node.Count};
    if (node.Count == 0) return false;
    if (node.Leaf) return true;
    pageNo = node.FirstChild;
  }
}

bool TTesBTree::Last(int32_t session, TTesKeyPath& path) {
  RequireRoot();
  path.LevelCount = 0;
  int32_t pageNo = FRootPageNo;
  for (;;) {
    if (path.LevelCount >= TTesKeyPath::kMaxLevels) RaiseTesError(native::N20028b, pageNo, 0);
    const TLinks node = LoadLinks(session, pageNo);
    // An empty page gives slot 0, not -1; the result tells the caller that there is nothing to
    // read.
    path.Levels[path.LevelCount++] = {pageNo, std::max(node.Count - 1, 0), node.Count};
    if (node.Count == 0) return false;
    if (node.Leaf) return true;
    pageNo = node.LastChild;
  }
}

// Steps within the leaf where possible and otherwise along the link to the next one, which cuts
// the path down to that leaf. At the end of the tree it returns false and the path stays on the
// last entry, so Prior can still be called.
bool TTesBTree::Next(int32_t session, TTesKeyPath& path) {
  CheckPath(session, path);
  TTesKeyPathLevel& leaf = path.Leaf();
  if (leaf.Position + 1 < leaf.Count) {
    ++leaf.Position;
    return true;
  }
  const TLinks node = LoadLinks(session, leaf.PageNo);
  if (node.Next == -1) return false;
  const TLinks after = LoadLinks(session, node.Next);
  path.Levels[0] = {node.Next, 0, after.Count};
  path.LevelCount = 1;
  return after.Count > 0;
}

// The mirror of Next: before the first entry it returns false and leaves the path where it was.
bool TTesBTree::Prior(int32_t session, TTesKeyPath& path) {
  CheckPath(session, path);
  TTesKeyPathLevel& leaf = path.Leaf();
  if (leaf.Position > 0) {
    --leaf.Position;
    return true;
  }
  const TLinks node = LoadLinks(session, leaf.PageNo);
  if (node.Previous == -1) return false;
  const TLinks before = LoadLinks(session, node.Previous);
  path.Levels[0] = {node.Previous, before.Count - 1, before.Count};
  path.LevelCount = 1;
  return before.Count > 0;
}

void TTesBTree::ReadEntry(int32_t session, const TTesKeyPath& path, std::vector<uint8_t>& key,
                          std::vector<uint8_t>& data) {
  TTesPageGuard guard = CheckPath(session, path);
  TTesIndexPage page(guard.Buffer(), FPages.PageSize());
  const uint8_t* entry = page.Entry(path.Leaf().Position, LeafEntrySize());
  key.assign(entry, entry + FKeyRef.KeySize());
  data.assign(entry + FKeyRef.KeySize(), entry + LeafEntrySize());
}

// data must have room for LeafDataSize bytes. Unlike ReadEntry this needs no vectors.
void TTesBTree::ReadEntryData(int32_t session, const TTesKeyPath& path, uint8_t* data) {
  TTesPageGuard guard = CheckPath(session, path);
  TTesIndexPage page(guard.Buffer(), FPages.PageSize());
  const uint8_t* entry = page.Entry(path.Leaf().Position, LeafEntrySize());
  std::memcpy(data, entry + FKeyRef.KeySize(), FKeyRef.LeafDataSize());
}

// Overwrites the data in place. Key, slot and count stay, so paths and cached positions still hold
// and FChangeCount is not raised. The entry is not moved either: where Compare looks at the data,
// the new bytes must keep its place among its neighbours.
void TTesBTree::WriteEntryData(int32_t session, const TTesKeyPath& path, const uint8_t* data) {
  TTesPageGuard guard = CheckPath(session, path);
  TTesIndexPage page(guard.Buffer(), FPages.PageSize());
  std::memcpy(page.Entry(path.Leaf().Position, LeafEntrySize()) + FKeyRef.KeySize(), data, FKeyRef.LeafDataSize());
  guard.MarkDirty();
}

// Finds the entry with the given ordinal, counted from 0, by adding up leaf counts along the
// links, as the pages store no totals. A cache that is still valid for FChangeCount gives a start
// near the last result. An ordinal at or beyond the number of entries raises N20075.
void TTesBTree::PathAtPosition(int32_t session, int64_t ordinal, TTesKeyPath& path, TTesIndexPositionCache* cache) {
  if (ordinal < 0) RaiseTesError(native::N20068);
  int32_t pageNo = -1;
  int64_t base = 0;
  if (cache && cache->Valid(FChangeCount) && !cache->Path.Empty()) {
    // From the cached leaf: backwards to the leaf the ordinal is on, or forwards below.
    pageNo = cache->Path.Leaf().PageNo;
    // base is the ordinal of the leaf's first entry. With ordinal 250 cached at slot 20 it is 230.
    // For ordinal 200 the loop steps back over a leaf of 50 to a base of 180, and the walk below
    // then finds slot 20.
    base = cache->Ordinal - cache->Path.Leaf().Position;
    std::set<int32_t> seen;
    while (ordinal < base) {
      if (!seen.insert(pageNo).second) RaiseTesError(native::N20028b, pageNo, 0);
      const int32_t before = LoadLinks(session, pageNo).Previous;
      if (before == -1) RaiseTesError(native::N20051);
      pageNo = before;
      base -= LoadLinks(session, pageNo).Count;
    }
  } else {
    if (!First(session, path)) RaiseTesError(native::N20075);
    pageNo = path.Leaf().PageNo;
  }
  // A new set is needed: the forward walk begins on a page that the backward walk may have entered
  // already, and that is no loop.
  std::set<int32_t> seen;
  while (pageNo != -1) {
    if (!seen.insert(pageNo).second) RaiseTesError(native::N20028b, pageNo, 0);
    const TLinks node = LoadLinks(session, pageNo);
    if (ordinal < base + node.Count) {
      path.Levels[0] = {pageNo, static_cast<int32_t>(ordinal - base), node.Count};
      path.LevelCount = 1;
      if (cache) {
        cache->Path = path;
        cache->Ordinal = ordinal;
        cache->ChangeCount = FChangeCount;
      }
      return;
    }
    base += node.Count;
    pageNo = node.Next;
  }
  RaiseTesError(native::N20075);
}

// The reverse of PathAtPosition: the ordinal of the path's entry is the number of entries in the
// leaves before it plus its slot. The result is stored in the cache for the next call.
int64_t TTesBTree::PositionOfPath(int32_t session, const TTesKeyPath& path, TTesIndexPositionCache* cache) {
  CheckPath(session, path);
  const int32_t target = path.Leaf().PageNo;
  int64_t result = -1;
  if (cache && cache->Valid(FChangeCount) && !cache->Path.Empty()) {
    // Walk from the cached leaf, forwards first, then backwards.
    const int32_t start = cache->Path.Leaf().PageNo;
    const int64_t startBase = cache->Ordinal - cache->Path.Leaf().Position;
    int64_t base = startBase;
    std::set<int32_t> seen;
    for (int32_t pageNo = start; pageNo != -1 && result < 0;) {
      if (!seen.insert(pageNo).second) RaiseTesError(native::N20028b, pageNo, 0);
      const TLinks node = LoadLinks(session, pageNo);
      if (pageNo == target) {
        result = base + path.Leaf().Position;
      } else {
        base += node.Count;
        pageNo = node.Next;
      }
    }
    if (result < 0) {
      // Back to the cached leaf's base, since the forward walk has added the leaves behind it.
      // Here the count comes off before the page is compared: from base 230 over leaves of 50 and
      // 40 entries the target starts at 140, and slot 5 gives 145.
      base = startBase;
      seen.clear();
      for (int32_t pageNo = LoadLinks(session, start).Previous; pageNo != -1 && result < 0;) {
        if (!seen.insert(pageNo).second) RaiseTesError(native::N20028b, pageNo, 0);
        const TLinks before = LoadLinks(session, pageNo);
        base -= before.Count;
        if (pageNo == target) result = base + path.Leaf().Position;
        pageNo = before.Previous;
      }
    }
  }
  // Without a usable cache the leaves are counted from the first one. A target that is not in the
  // chain has been unlinked from the tree, or was not part of it, and raises N20051.
  if (result < 0) {
    TTesKeyPath first;
    if (!First(session, first)) RaiseTesError(native::N20074);
    int64_t base = 0;
    std::set<int32_t> seen;
    for (int32_t pageNo = first.Leaf().PageNo; pageNo != -1;) {
      if (!seen.insert(pageNo).second) RaiseTesError(native::N20028b, pageNo, 0);
      const TLinks node = LoadLinks(session, pageNo);
      if (pageNo == target) {
        result = base + path.Leaf().Position;
        break;
      }
      base += node.Count;
      pageNo = node.Next;
    }
    if (result < 0) RaiseTesError(native::N20051);
  }
  if (cache) {
    cache->Path = path;
    cache->Ordinal = result;
    cache->ChangeCount = FChangeCount;
  }
  return result;
}

// No total is kept, so this visits each leaf; the set of seen pages stops a chain that runs in a
// circle.
int64_t TTesBTree::EntryCount(int32_t session) {
  TTesKeyPath path;
  if (!First(session, path)) return 0;
  int64_t count = 0;
  std::set<int32_t> seen;
  for (int32_t pageNo = path.Leaf().PageNo; pageNo != -1;) {
    if (!seen.insert(pageNo).second) RaiseTesError(native::N20028b, pageNo, 0);
    const TLinks node = LoadLinks(session, pageNo);
    count += node.Count;
    pageNo = node.Next;
  }
  return count;
}

// Uses the integrity walk to list the pages and drops its messages, so on a damaged tree PageCount
// covers what was reached. An empty tree has a depth of 1, its root.
TTesBTreeShape TTesBTree::Shape(int32_t session) {
  TTesBTreeShape shape;
  std::vector<int32_t> visited;
  CheckIntegrity(session, &visited);
  shape.PageCount = static_cast<int64_t>(visited.size());
  TTesKeyPath path;
  First(session, path);
  shape.Depth = path.LevelCount;
  shape.EntryCount = EntryCount(session);
  return shape;
}

// Checks one level at a time by following the Next links and comparing them with the children
// named by the level above. Problems are gathered as text, and damage met while loading a page is
// listed too, not thrown. An empty result means no problem was found; visited receives the pages
// in the order of the walk.
std::vector<std::string> TTesBTree::CheckIntegrity(int32_t session, std::vector<int32_t>* visited) {
  std::vector<std::string> problems;
  if (FRootPageNo < 0) {
    problems.push_back(Message(native::N20070, -1, 0));
    return problems;
  }
  const int keySize = FKeyRef.KeySize();
  std::set<int32_t> seen;
  // The pages each level should hold, in order, as the level above names them.
  std::vector<int32_t> expected{FRootPageNo};
  std::vector<uint8_t> previousEntry;
  for (int depth = 0; !expected.empty(); ++depth) {
    if (depth >= TTesKeyPath::kMaxLevels) {
      problems.push_back(Message(native::N20028b, expected.front(), 0));
      break;
    }
    std::vector<int32_t> below;
    int32_t pageNo = expected.front();
    int32_t previous = -1;
    size_t index = 0;
    bool levelIsLeaf = false;
    bool levelOk = true;
    while (pageNo != -1) {
      if (!seen.insert(pageNo).second) {
        problems.push_back(Message(native::N20028b, pageNo, 0));
        levelOk = false;
        break;
      }
      if (visited) visited->push_back(pageNo);
      TNode node;
      try {
        node = Load(session, pageNo);
      } catch (const ETesException& e) {
        problems.push_back(e.what());
        levelOk = false;
        break;
      }
      if (index == 0) levelIsLeaf = node.Leaf;
      // Both ways of reaching a page must agree. A chain longer than the parents' list, or in
      // another order, ends the walk, as nothing below could be judged by it.
      if (index >= expected.size() || expected[index] != pageNo) {
        problems.push_back(Message(native::N20028, pageNo, 0));
        levelOk = false;
        break;
      }
      if (node.Previous != previous || node.Leaf != levelIsLeaf || node.Root != (pageNo == FRootPageNo)) {
        problems.push_back(Message(node.Leaf ? native::N20028c : native::N20028, pageNo, 0));
      }
      if (node.Count == 0 && pageNo != FRootPageNo) problems.push_back(Message(native::N20028, pageNo, 0));
      for (int i = 0; i < node.Count; ++i) {
        uint8_t* entry = node.Entry(i);
        if (node.Leaf) {
          // previousEntry is kept from page to page, so the order is checked across page
          // boundaries too. Neighbours must ascend strictly; two equal entries count as a problem.
          if (!previousEntry.empty() && FKeyRef.CompareEntries(previousEntry.data(), previousEntry.data() + keySize,
                                                               entry, entry + keySize) >= 0) {
            problems.push_back(Message(native::N20028, pageNo, i));
          }
          previousEntry.assign(entry, entry + node.EntrySize);
        } else {
          int32_t child = node.Child(i);
          below.push_back(child);
          // Entry 0 has no separator to check. A separator may order before the first entry under
          // its child, as after deleting that child's lowest entry, but not after it.
          if (i > 0) {
            // The separator must not order after the first entry under its child.
            try {
              std::vector<uint8_t> first;
              FirstLeafEntry(session, child, first);
              TTesSearchEntry separator;
              separator.Key = entry;
              int c = FKeyRef.Compare(separator, first.data(), first.data() + keySize);
              // kNeedsLeafData says that the keys alone do not decide. It is no order, so it must
              // not be taken for a separator that lies too high.
              if (c > 0 && c != TTesBTreeKeyRef::kNeedsLeafData) problems.push_back(Message(native::N20028, pageNo, i));
            } catch (const ETesException& e) {
              problems.push_back(e.what());
            }
          }
        }
      }
      previous = pageNo;
      pageNo = node.Next;
      ++index;
    }
    // The chain ended early: with three children named above and two pages linked, index stops at
    // 2. The message names the last page reached, whose Next link is missing.
    if (levelOk && index != expected.size()) problems.push_back(Message(native::N20028c, previous, 0));
    if (!levelOk || levelIsLeaf) break;
    expected = std::move(below);
  }
  return problems;
}

}  // namespace engine
