// The one B+-tree shape behind every ordered structure of the engine.
//
// Entries live in index pages (IndexPage.h). Leaves hold {key, leaf data}, inner
// pages {key, child page}; an inner entry's key is the first key of its child's
// subtree when it was made, and entry 0 of an inner page stands for everything
// below its right neighbour (its key is never looked at). A key reference
// (TTesBTreeKeyRef) says how keys and leaf data order; keys may repeat, leaf data
// tells equal keys apart.
//
// Invariants: all leaves are on one level and linked previous/next in order, as
// is every inner level; no page but the root is empty; the root keeps its page
// number for the life of the tree (a root split moves its entries down into two
// new pages). Separators: everything under child i of an inner page orders at or
// after the first entry under child i and before the first entry under child
// i + 1. Because inner keys carry no leaf data, a search that ties with a
// separator compares against the first leaf entry under that child.
//
// Merging is done only between siblings of one parent, so that a separator never
// has to move between parents; a page that empties is always removed.
//
// Locking: under the table latch; pages come and go through the session's page
// manager calls, at most page, sibling and parent at once (plus a leftmost
// descent for a tie).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/IndexPage.h"
#include "engine/storage/PageManager.h"

namespace engine {

// What a search compares with the tree's entries.
struct TTesSearchEntry {
  const uint8_t* Key = nullptr;                          // KeySize bytes
  const uint8_t* Data = nullptr;                         // leaf data; null: the key alone
  const void* Values = nullptr;                          // the key ref's own (full field values)
  const std::vector<int32_t>* PartialLengths = nullptr;  // per column; 0 = whole, -1 = left out
  const void* Prepared = nullptr;                        // the key ref's own readied form of Key, or null
};

class TTesBTreeKeyRef {
 public:
  // Compare answers this when it cannot decide without the entry's leaf data.
  static constexpr int kNeedsLeafData = 2;

  virtual ~TTesBTreeKeyRef() = default;
  virtual uint16_t KeySize() const = 0;
  virtual uint16_t LeafDataSize() const = 0;
  // search against an entry: -1, 0 or 1, or kNeedsLeafData when data is null and
  // the keys tie in a way only the leaf data (or the record it names) settles.
  virtual int Compare(const TTesSearchEntry& search, const uint8_t* key, const uint8_t* data) const = 0;
  // Two leaf entries (for checks and merges): -1, 0 or 1.
  virtual int CompareEntries(const uint8_t* keyA, const uint8_t* dataA, const uint8_t* keyB,
                             const uint8_t* dataB) const;
};

struct TTesKeyPathLevel {
  int32_t PageNo = -1;
  int32_t Position = 0;
  int32_t Count = 0;
};

// The route from the root to a leaf position; the last level is the leaf.
struct TTesKeyPath {
  static constexpr int kMaxLevels = 33;
  TTesKeyPathLevel Levels[kMaxLevels];
  int LevelCount = 0;

  bool Empty() const { return LevelCount == 0; }
  TTesKeyPathLevel& Leaf() { return Levels[LevelCount - 1]; }
  const TTesKeyPathLevel& Leaf() const { return Levels[LevelCount - 1]; }
};

enum class TTesSearchResult { Found, NotFound, EmptyPage };
enum class TTesSearchDirection { First, Last };

// A key path, the ordinal it stands for and the tree's change counter then.
struct TTesIndexPositionCache {
  TTesKeyPath Path;
  int64_t Ordinal = -1;
  int64_t ChangeCount = -1;
  bool Valid(int64_t changeCount) const { return Ordinal >= 0 && ChangeCount == changeCount; }
  void Invalidate() { Ordinal = -1; }
};

struct TTesBTreeShape {
  int Depth = 0;
  int64_t PageCount = 0;
  int64_t EntryCount = 0;
};

class TTesBTree {
 public:
  TTesBTree(TTesPageManager& pages, const TTesBTreeKeyRef& keyRef, int32_t rootPageNo = -1);
  virtual ~TTesBTree() = default;

  // Adds an empty root leaf and returns its page number; 20174 when the pages
  // cannot take enough entries for the tree to stay balanced (EntriesFitPages).
  int32_t CreateTree(int32_t session);
  // An inner page split at count / 2 leaves both halves with two children or
  // more only when three inner entries fit a page; with two, every split leaves
  // a page with a single child and the tree grows a level every few splits.
  static constexpr int kMinInnerEntries = 3;
  bool EntriesFitPages() const { return Capacity(false) >= kMinInnerEntries && Capacity(true) >= 1; }
  void DeleteTree(int32_t session);
  // Deletes every page but the root, which becomes an empty leaf again.
  void ClearTree(int32_t session);
  int32_t RootPageNo() const { return FRootPageNo; }
  void SetRootPageNo(int32_t pageNo) { FRootPageNo = pageNo; }
  // Moves with every insertion and deletion; cached positions check it.
  int64_t ChangeCount() const { return FChangeCount; }
  // Moves the change counter when the pages changed under the tree otherwise
  // (a session's pages thrown away or committed), so cached positions go.
  void NoteChanged() { ++FChangeCount; }

  // Inserts {key, data}; the key path ends on the new entry.
  void Insert(int32_t session, const TTesSearchEntry& entry, TTesKeyPath* path = nullptr);
  // Fills an empty tree with count leaf entries already in the tree's order
  // (back to back), building its levels bottom-up with every page at least half
  // full; 20020 when the tree is not empty.
  void LoadSorted(int32_t session, const std::vector<uint8_t>& entries, int64_t count);
  // The same with the entries handed over one at a time: next writes the next
  // leaf entry (LeafEntrySize bytes) to its argument, count times. Only one page's
  // entries are held at once; spill, when given, runs after every
  // kLoadSpillPages new pages with no page held, so that a store of temporary
  // pages can write the session's pages out instead of keeping all of them.
  using TSortedSource = std::function<void(uint8_t* entry)>;
  static constexpr int64_t kLoadSpillPages = 16;
  void LoadSorted(int32_t session, int64_t count, const TSortedSource& next, const std::function<void()>& spill = {});
  // Deletes the entry equal to search (key and data; by key alone the first
  // equal one); false when there is none.
  bool Delete(int32_t session, const TTesSearchEntry& search);
  // Positions the path on the first (or last) entry equal to search, or else on
  // the nearest entry after it (Last: before it). Found only on equality.
  TTesSearchResult Find(int32_t session, const TTesSearchEntry& search, TTesSearchDirection direction,
                        TTesKeyPath& path);

  // Leaf walk; false when there is no such entry (empty tree, end or start).
  bool First(int32_t session, TTesKeyPath& path);
  bool Last(int32_t session, TTesKeyPath& path);
  bool Next(int32_t session, TTesKeyPath& path);
  bool Prior(int32_t session, TTesKeyPath& path);
  // The entry at the path's leaf position: key and leaf data copied out.
  void ReadEntry(int32_t session, const TTesKeyPath& path, std::vector<uint8_t>& key, std::vector<uint8_t>& data);
  // The leaf data of the entry at the path into data (LeafDataSize bytes).
  void ReadEntryData(int32_t session, const TTesKeyPath& path, uint8_t* data);
  // The entries of one leaf page, copied out with one fetch (count of them).
  void ReadLeafEntries(int32_t session, int32_t pageNo, std::vector<uint8_t>& entries, int32_t& count);
  // Overwrites the leaf data of the entry at the path (page trees keep counts there).
  void WriteEntryData(int32_t session, const TTesKeyPath& path, const uint8_t* data);

  // Ordinals count from 0 in leaf order. 20075 past the end.
  // With a valid cache the walk starts from the cached leaf; the cache then
  // holds the result.
  void PathAtPosition(int32_t session, int64_t ordinal, TTesKeyPath& path, TTesIndexPositionCache* cache = nullptr);
  int64_t PositionOfPath(int32_t session, const TTesKeyPath& path, TTesIndexPositionCache* cache = nullptr);
  int64_t EntryCount(int32_t session);

  // Walks every level: links, loops, order, separators and counts; one message
  // per problem (none when sound). visited receives every page of the tree.
  std::vector<std::string> CheckIntegrity(int32_t session, std::vector<int32_t>* visited = nullptr);
  // Every page of the tree, root first, read level by level without checking
  // the entries (leaves are not read at all): for dropping a tree this process
  // built. False when a page is reached twice (nothing can be told then).
  bool CollectPages(int32_t session, std::vector<int32_t>& pages);
  TTesBTreeShape Shape(int32_t session);

  const TTesBTreeKeyRef& KeyRef() const { return FKeyRef; }
  int LeafEntrySize() const { return FKeyRef.KeySize() + FKeyRef.LeafDataSize(); }
  int InnerEntrySize() const { return FKeyRef.KeySize() + TTesIndexPage::kChildSize; }

 protected:
  TTesPageManager& Pages() { return FPages; }

 private:
  struct TNode;
  struct TLinks {
    bool Leaf = true;
    int32_t Previous = -1;
    int32_t Next = -1;
    int Count = 0;
    int32_t FirstChild = -1;
    int32_t LastChild = -1;
  };
  TNode Load(int32_t session, int32_t pageNo);
  TLinks LoadLinks(int32_t session, int32_t pageNo);
  void Store(int32_t session, const TNode& node);
  int EntrySize(bool leaf) const { return leaf ? LeafEntrySize() : InnerEntrySize(); }
  int Capacity(bool leaf) const;
  void RequireRoot() const;
  // search against inner entry i of page (i >= 1), settling ties by the first
  // leaf entry under its child.
  int CompareInner(int32_t session, const TTesSearchEntry& search, const uint8_t* entry);
  void FirstLeafEntry(int32_t session, int32_t pageNo, std::vector<uint8_t>& entry);
  // Descends to the leaf; inner positions follow the given tie rule.
  void Descend(int32_t session, const TTesSearchEntry& search, bool tieGoesRight, TTesKeyPath& path);
  void SplitUp(int32_t session, TTesKeyPath& path, int level, TNode& node);
  void Rebalance(int32_t session, TTesKeyPath& path, int level, TNode& node);
  void RemoveChildEntry(int32_t session, TTesKeyPath& path, int level, int position);
  // The path's leaf page, fetched once its path is known to be current.
  TTesPageGuard CheckPath(int32_t session, const TTesKeyPath& path);

  TTesPageManager& FPages;
  const TTesBTreeKeyRef& FKeyRef;
  int32_t FRootPageNo;
  int64_t FChangeCount = 0;
};

}  // namespace engine
