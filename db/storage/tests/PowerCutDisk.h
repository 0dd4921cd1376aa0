// Test helper: a disk that loses power.  Installed as the file layer's change
// observer, it records every write, size change and sync of each file with
// its data, and every file created, removed or renamed and every folder
// sync.  At a point of that record, At gives what a disk could hold after a
// power cut there: each file as it was last synced, plus any part of what
// came after, in any order.  A disk writes whole 512-byte sectors, each from
// what the file held at some moment, so every sector is as it was last
// synced or as one of the later writes left it, independently of the others
// (a page that spans sectors may be written in part), and the length is the
// synced one or one that a later operation left.  Each name created, removed
// or renamed since its folder's last sync is there as any of its states
// since.  One folder; files the observer never saw are taken as they are on
// the disk, synced.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "db/storage/file/ABSDiskFile.h"
#include "db/storage/tests/DiskFileTestUtil.h"
#include "platform/rtl/UString.h"

namespace qd4::powercut {

constexpr int64_t kSector = 512;

using TFiles = std::map<std::string, std::vector<uint8_t>>;  // full name -> bytes

// What a disk may hold after a power cut at one point.
class TCut {
 public:
  // One set of files the disk could hold, picked by Rng: for each file all
  // of its unsynced operations made, none, those up to some point, or each
  // sector and the length as any of them left it.  Files is filled; Key
  // gets a text that is equal for two picks exactly when their files are.
  void Sample(std::mt19937_64& Rng, TFiles& Files, std::string& Key) const {
    Files.clear();
    Key.clear();
    std::map<int, std::vector<uint8_t>> bytes;
    for (const TName& n : FNames) {
      const int inode = n.States[Rng() % n.States.size()];
      Key += std::to_string(inode) + ":";
      if (inode < 0) continue;
      auto it = bytes.find(inode);
      if (it == bytes.end()) it = bytes.emplace(inode, Build(FFiles[size_t(inode)], Rng, Key)).first;
      Files[n.Name] = it->second;
    }
  }

 private:
  friend class TPowerCutDisk;
  struct TSector {
    int64_t No;
    // The bytes as synced (index 0) and after each later write that touched
    // them; Same[i] is the first index holding the same bytes as index i.
    std::vector<std::vector<uint8_t>> Versions;
    std::vector<size_t> Same;
    std::vector<size_t> After;  // the operation (of the file's unsynced ones) that left version i
  };
  struct TFile {
    std::vector<uint8_t> Durable;
    size_t Operations = 0;         // unsynced
    std::vector<int64_t> Lengths;  // as synced, then after each unsynced operation
    std::vector<TSector> Sectors;  // those the unsynced operations touched
  };
  struct TName {
    std::string Name;
    std::vector<int> States;  // the file it names (-1: none), as synced and after each later change
  };

  static std::vector<uint8_t> Build(const TFile& F, std::mt19937_64& Rng, std::string& Key) {
    if (F.Operations == 0) return F.Durable;
    const int mode = int(Rng() % 4);
    const size_t upto = mode == 0 ? 0 : mode == 1 ? F.Operations : size_t(Rng() % (F.Operations + 1));
    const bool mixed = mode == 3;
    const size_t lengthPick = mixed ? Rng() % F.Lengths.size() : upto;
    const int64_t length = F.Lengths[lengthPick];
    Key += std::to_string(length) + "/";
    std::vector<uint8_t> r = F.Durable;
    r.resize(size_t(length), 0);
    for (const TSector& s : F.Sectors) {
      if (s.No * kSector >= length) continue;
      size_t pick = 0;
      if (mixed) {
        pick = Rng() % s.Versions.size();
      } else {
        while (pick + 1 < s.Versions.size() && s.After[pick + 1] < upto) ++pick;
      }
      pick = s.Same[pick];
      Key += std::to_string(pick) + ",";
      const int64_t n = std::min<int64_t>(kSector, length - s.No * kSector);
      std::memcpy(r.data() + s.No * kSector, s.Versions[pick].data(), size_t(n));
    }
    Key += ";";
    return r;
  }

  std::vector<TFile> FFiles;  // by inode
  std::vector<TName> FNames;
};

class TPowerCutDisk : public TABSFileChangeObserver {
 public:
  TPowerCutDisk() { SetProcessFileChangeObserver(this); }
  ~TPowerCutDisk() override { Stop(); }
  TPowerCutDisk(const TPowerCutDisk&) = delete;
  TPowerCutDisk& operator=(const TPowerCutDisk&) = delete;

  // Nothing more is recorded.
  void Stop() { SetProcessFileChangeObserver(nullptr); }
  // Operations recorded so far: the cut points are 0 to this.
  int64_t OpCount() const { return int64_t(FOps.size()); }
  // Size changes among operations From to To - 1.
  int64_t SizeChanges(int64_t From, int64_t To) const {
    return std::count_if(FOps.begin() + From, FOps.begin() + To, [](const TOp& o) { return o.Kind == kSize; });
  }

  // What a disk may hold after a power cut that came when the first Ops
  // operations were made.
  TCut At(int64_t Ops) const {
    std::vector<std::vector<uint8_t>> durable;
    for (const TInode& i : FInodes) durable.push_back(i.Initial);
    std::vector<std::vector<const TOp*>> pending(FInodes.size());
    std::map<std::string, int> names = FInitialNames;
    std::vector<const TOp*> folderPending;
    for (int64_t k = 0; k < Ops; ++k) {
      const TOp& o = FOps[size_t(k)];
      switch (o.Kind) {
        case kWrite:
        case kSize: pending[size_t(o.Inode)].push_back(&o); break;
        case kSync:
          for (const TOp* p : pending[size_t(o.Inode)]) Apply(durable[size_t(o.Inode)], *p);
          pending[size_t(o.Inode)].clear();
          break;
        case kFolderSync:
          for (const TOp* p : folderPending) ApplyName(names, *p);
          folderPending.clear();
          break;
        default: folderPending.push_back(&o);
      }
    }
    TCut cut;
    for (size_t i = 0; i < FInodes.size(); ++i) cut.FFiles.push_back(Versions(durable[i], pending[i]));
    // Every name as synced and after each change since.
    std::map<std::string, std::vector<int>> states;
    auto state = [](const std::map<std::string, int>& Names, const std::string& N) {
      auto it = Names.find(N);
      return it == Names.end() ? -1 : it->second;
    };
    for (const auto& [n, inode] : names) states[n] = {inode};
    std::map<std::string, int> now = names;
    for (const TOp* p : folderPending) {
      for (const std::string* n : {&p->Name, &p->Name2})
        if (!n->empty() && !states.count(*n)) states[*n] = {-1};
      ApplyName(now, *p);
      for (const std::string* n : {&p->Name, &p->Name2})
        if (!n->empty()) states[*n].push_back(state(now, *n));
    }
    for (auto& [n, list] : states) cut.FNames.push_back({n, std::move(list)});
    return cut;
  }

  // TABSFileChangeObserver
  void Created(const TABSDatabaseFile& File) override {
    const std::string n = Name(File.FileName());
    const int inode = NewInode({});
    FOps.push_back({kCreate, inode, n, {}, 0, {}, 0});
    FNames[n] = inode;
    FBound[&File] = inode;
  }
  void Opened(const TABSDatabaseFile& File) override { FBound[&File] = InodeOf(Name(File.FileName())); }
  void Written(const TABSDatabaseFile& File, int64_t Position, const TABSWriteSegment* Segments,
               int32_t SegmentCount) override {
    TOp o{kWrite, Bound(File), {}, {}, Position, {}, 0};
    for (int32_t i = 0; i < SegmentCount; ++i) {
      const auto* p = static_cast<const uint8_t*>(Segments[i].Buffer);
      o.Data.insert(o.Data.end(), p, p + Segments[i].Count);
    }
    FOps.push_back(std::move(o));
  }
  void Resized(const TABSDatabaseFile& File, int64_t NewSize) override {
    FOps.push_back({kSize, Bound(File), {}, {}, 0, {}, NewSize});
  }
  void Synced(const TABSDatabaseFile& File) override { FOps.push_back({kSync, Bound(File), {}, {}, 0, {}, 0}); }
  void Removed(const UnicodeString& FileName) override {
    const std::string n = Name(FileName);
    InodeOf(n);
    FNames.erase(n);
    FOps.push_back({kRemove, -1, n, {}, 0, {}, 0});
  }
  void Renamed(const UnicodeString& OldFileName, const UnicodeString& NewFileName) override {
    const std::string a = Name(OldFileName), b = Name(NewFileName);
    FNames[b] = InodeOf(a);
    FNames.erase(a);
    FOps.push_back({kRename, -1, a, b, 0, {}, 0});
  }
  void FolderSynced(const UnicodeString&) override { FOps.push_back({kFolderSync, -1, {}, {}, 0, {}, 0}); }

 private:
  enum TKind { kWrite, kSize, kSync, kCreate, kRemove, kRename, kFolderSync };
  struct TOp {
    TKind Kind;
    int Inode;                // write, size, sync, create
    std::string Name, Name2;  // create, remove: Name; rename: Name to Name2
    int64_t Position;
    std::vector<uint8_t> Data;
    int64_t Size;
  };
  struct TInode {
    std::vector<uint8_t> Initial;
  };

  static std::string Name(const UnicodeString& FileName) {
    return std::filesystem::absolute(UnicodeToUtf8(FileName)).lexically_normal().string();
  }
  int NewInode(std::vector<uint8_t> Initial) {
    FInodes.push_back({std::move(Initial)});
    return int(FInodes.size()) - 1;
  }
  // The file of that name; one the observer never saw is taken from the disk.
  int InodeOf(const std::string& N) {
    auto it = FNames.find(N);
    if (it != FNames.end()) return it->second;
    const int inode = NewInode(disktest::ReadAll(N));
    FNames[N] = FInitialNames[N] = inode;
    return inode;
  }
  int Bound(const TABSDatabaseFile& File) {
    auto it = FBound.find(&File);
    return it != FBound.end() ? it->second : (FBound[&File] = InodeOf(Name(File.FileName())));
  }

  static void Apply(std::vector<uint8_t>& B, const TOp& O) {
    if (O.Kind == kSize) {
      B.resize(size_t(O.Size), 0);
      return;
    }
    if (B.size() < O.Position + O.Data.size()) B.resize(size_t(O.Position) + O.Data.size(), 0);
    std::memcpy(B.data() + O.Position, O.Data.data(), O.Data.size());
  }
  static void ApplyName(std::map<std::string, int>& Names, const TOp& O) {
    if (O.Kind == kCreate) {
      Names[O.Name] = O.Inode;
    } else if (O.Kind == kRemove) {
      Names.erase(O.Name);
    } else if (O.Kind == kRename) {
      auto it = Names.find(O.Name);
      if (it == Names.end()) return;
      Names[O.Name2] = it->second;
      Names.erase(O.Name);
    }
  }

  // The versions of every sector and of the length of one file, operation
  // by operation.
  static TCut::TFile Versions(const std::vector<uint8_t>& Durable, const std::vector<const TOp*>& Pending) {
    TCut::TFile f;
    f.Durable = Durable;
    f.Operations = Pending.size();
    f.Lengths = {int64_t(Durable.size())};
    auto sectorOf = [](const std::vector<uint8_t>& B, int64_t No) {
      std::vector<uint8_t> s(kSector, 0);
      const int64_t from = No * kSector;
      if (from < int64_t(B.size()))
        std::memcpy(s.data(), B.data() + from, size_t(std::min<int64_t>(kSector, int64_t(B.size()) - from)));
      return s;
    };
    std::map<int64_t, TCut::TSector> sectors;
    std::vector<uint8_t> b = Durable;
    for (size_t k = 0; k < Pending.size(); ++k) {
      const TOp& o = *Pending[k];
      const int64_t before = int64_t(b.size());
      Apply(b, o);
      const int64_t from = o.Kind == kSize ? std::min(before, int64_t(b.size())) : o.Position;
      const int64_t to = o.Kind == kSize ? std::max(before, int64_t(b.size())) : o.Position + int64_t(o.Data.size());
      for (int64_t no = from / kSector; no * kSector < to; ++no) {
        TCut::TSector& s = sectors[no];
        if (s.Versions.empty()) {
          s.No = no;
          s.Versions.push_back(sectorOf(Durable, no));
          s.After.push_back(SIZE_MAX);
        }
        s.Versions.push_back(sectorOf(b, no));
        s.After.push_back(k);
      }
      f.Lengths.push_back(int64_t(b.size()));
    }
    for (auto& [no, s] : sectors) {
      for (size_t i = 0; i < s.Versions.size(); ++i) {
        size_t same = 0;
        while (s.Versions[same] != s.Versions[i]) ++same;
        s.Same.push_back(same);
      }
      f.Sectors.push_back(std::move(s));
    }
    return f;
  }

  std::vector<TInode> FInodes;
  std::vector<TOp> FOps;
  std::map<std::string, int> FNames;         // as the process sees them now
  std::map<std::string, int> FInitialNames;  // files found on the disk, as found
  std::map<const TABSDatabaseFile*, int> FBound;
};

}  // namespace qd4::powercut
