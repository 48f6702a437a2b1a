// The output tree of an extraction: which directories are held, found by
// their names relative to the output directory, and the order of the steps
// of each operation. The system calls themselves are in held_directory.h's
// implementations (posix/, win32/).
//
// Directories are kept in a table by their relative name, so an entry whose
// directory was seen before costs one lookup, whatever its depth. At most
// kMaxOpen of them keep a handle; past that the one released longest ago is
// closed (never the output directory, one in use, or on Windows one with a
// held directory inside), and opened again from its parent when needed.
#include "platform/output_tree.h"

#include "platform/held_directory.h"

namespace nza::platform {

namespace {

// A goal rather than a hard limit: directories in use are never closed, so with enough of them
// pinned the count stays above this until releases let EvictLocked catch up.
constexpr uint32_t kMaxOpen = 256;

// A backslash is an ordinary name character on a platform where kBackslashSeparates is false, so
// there "a\b" is one part and not two.
bool IsSeparator(char c) { return c == '/' || (held::kBackslashSeparates && c == '\\'); }

// The parts of a name that name something: empty parts and "." dropped.
// False when a part is "..". lastNamed: the name's last part is a real
// name (not empty, not ".").
bool SplitName(const std::string& name, std::vector<std::string>* parts, bool* lastNamed) {
  // For "a//b/." the parts are a and b with lastNamed false; a leading separator also drops out,
  // so "/x" means x under the output directory. After a false return parts may be half filled and
  // must not be used.
  parts->clear();
  *lastNamed = false;
  size_t start = 0;
  // Runs one step past the end, so that the end of the name closes the last part just as a
  // separator would.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i])) continue;
    const size_t length = i - start;
    const bool dot = length == 1 && name[start] == '.';
    // Refusing ".." here is what keeps joined keys below the output directory, since the table
    // treats each part as a step down.
    if (length == 2 && name[start] == '.' && name[start + 1] == '.') return false;
    *lastNamed = length > 0 && !dot;
    if (*lastNamed) parts->emplace_back(name, start, length);
    start = i + 1;
  }
  return true;
}

// Builds the table key from the first count parts: a, b, c with count 2 gives "a/b". A count of 0
// gives the empty key, which the constructor enters for the output directory.
std::string Join(const std::vector<std::string>& parts, size_t count) {
  std::string key;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) key += '/';
    key += parts[i];
  }
  return key;
}

}  // namespace

// One directory of the table, referred to by its index in nodes_. A node stands for a name, not
// for a directory known to exist: it remains when its handle is closed or could not be opened.
struct OutputTree::Node {
  uint32_t parent = 0;
  std::string name;
  held::Directory dir;
  // Holds not yet released; while above 0 the handle must stay open, because callers use copies of
  // it outside the lock.
  uint32_t pins = 0;
  // Direct children whose handle is open. It matters for closing only where kNeedsParentHeld is
  // true.
  uint32_t openChildren = 0;
  bool listed = false;
  // Index 0 can mean "no neighbour" because the output directory has that index and is never
  // listed.
  uint32_t newer = 0, older = 0;  // neighbours in the list of closable nodes
};

// A held directory and a name in it; the directory stays held until released.
struct OutputTree::Place {
  uint32_t node = 0;
  // A copy taken under the lock, so the caller can work without it; the pin on node keeps the
  // copied handle valid until Release.
  held::Directory dir;
  std::string leaf;
};

// Opens nothing yet: the output directory is node 0 with no handle until the first hold needs it,
// and whether it may then be created depends on that call.
OutputTree::OutputTree(std::string directory) : base_(std::move(directory)) {
  std::unique_ptr<Node> root(new Node);
  root->dir.path = base_;
  nodes_.push_back(std::move(root));
  byKey_.emplace(std::string(), 0);
  tempPrefix_ = ".nza32-" + std::to_string(held::ProcessNumber()) + "-";
}

OutputTree::~OutputTree() {
  // Pins are not looked at, so every NewFile has to be committed or discarded before the tree goes
  // away.
  for (const std::unique_ptr<Node>& node : nodes_) held::Close(node->dir.handle);
}

// Makes one existing file untouchable for the replacing, renaming and removing operations. The two
// fields are written and later read without the lock, so call this before other threads use the
// tree.
void OutputTree::KeepOff(const FileIdentity& identity) {
  keep_ = true;
  kept_ = identity;
}

// ---- the held directories ----

void OutputTree::Unlink(uint32_t n) {
  Node& node = *nodes_[n];
  if (!node.listed) return;
  // No newer neighbour means the node is the head of the list, no older one that it is the tail;
  // the head or tail then moves to the remaining neighbour.
  if (node.newer) nodes_[node.newer]->older = node.older;
  else lruHead_ = node.older;
  if (node.older) nodes_[node.older]->newer = node.newer;
  else lruTail_ = node.newer;
  node.listed = false;
  node.newer = node.older = 0;
}

// Brings a node's place in the list in line with its state. Call it after each change to a handle,
// pins or openChildren, or EvictLocked could close a directory in use or overlook a free one.
void OutputTree::Relist(uint32_t n) {
  Node& node = *nodes_[n];
  const bool closable = n != 0 && node.dir.handle != held::kNone && node.pins == 0 &&
                        (!held::kNeedsParentHeld || node.openChildren == 0);
  // A node already listed keeps its position, so the order is by when nodes became closable; new
  // ones enter at the head and eviction takes the tail.
  if (closable == node.listed) return;
  if (!closable) {
    Unlink(n);
    return;
  }
  node.listed = true;
  node.older = lruHead_;
  node.newer = 0;
  if (lruHead_) nodes_[lruHead_]->newer = n;
  lruHead_ = n;
  if (!lruTail_) lruTail_ = n;
}

void OutputTree::EvictLocked() {
  // Also ends when nothing is closable, even with too many open. With 258 open and one closable,
  // it closes that one and leaves 257.
  while (open_ > kMaxOpen && lruTail_) {
    const uint32_t n = lruTail_;
    Unlink(n);
    Node& node = *nodes_[n];
    held::Close(node.dir.handle);
    node.dir.handle = held::kNone;
    --open_;
    --nodes_[node.parent]->openChildren;
    // Where parents must stay held, losing its last open child can make the parent closable; it is
    // then listed and may be closed in a later round of this loop.
    Relist(node.parent);
  }
}

// Opens node n and whatever closed directories lie between it and the nearest open one. The caller
// holds the lock. On failure the ones opened so far stay open and listed, for the caller to evict
// if they are too many.
TreeOutcome OutputTree::OpenLocked(uint32_t n, bool create) {
  if (nodes_[n]->dir.handle != held::kNone) return TreeOutcome::Done;
  // The closed ones from n up, opened from the top down.
  std::vector<uint32_t> chain;
  uint32_t m = n;
  // Stops at the first open node, whose own ancestors may be closed where kNeedsParentHeld is
  // false. For a/b/c with only a open, the chain is c, b and gets opened as b, then c.
  for (; m != 0 && nodes_[m]->dir.handle == held::kNone; m = nodes_[m]->parent) chain.push_back(m);
  if (m == 0 && nodes_[0]->dir.handle == held::kNone) {
    nodes_[0]->dir.handle = held::OpenBase(base_, create);
    if (nodes_[0]->dir.handle == held::kNone) return TreeOutcome::Failed;
    ++open_;
  }
  for (size_t i = chain.size(); i-- > 0;) {
    Node& node = *nodes_[chain[i]];
    Node& parent = *nodes_[node.parent];
    TreeOutcome outcome = TreeOutcome::Failed;
    node.dir.handle = held::OpenChild(parent.dir, node.name, create, &outcome);
    if (node.dir.handle == held::kNone) return outcome;
    ++open_;
    ++parent.openChildren;
    // The parent now has an open child, which takes it off the list where parents must be held;
    // the next line lists the new directory, as nobody has pinned it yet.
    Relist(node.parent);
    Relist(chain[i]);
  }
  return TreeOutcome::Done;
}

// Finds or adds the node for key, opens it and pins it once; only Done leaves a pin. The caller
// holds the lock, and key must be in the form Join makes, without empty parts.
TreeOutcome OutputTree::HoldLocked(const std::string& key, bool create, uint32_t* held) {
  uint32_t n;
  const auto found = byKey_.find(key);
  if (found != byKey_.end()) {
    n = found->second;
  } else {
    // The deepest directory of the name already known, then a node for
    // each part below it.
    size_t known = 0;
    n = 0;
    // Tries ever shorter prefixes: for "a/b/c" first "a/b", then "a". If none is known, n stays 0
    // and the new nodes start below the output directory.
    for (size_t cut = key.rfind('/'); cut != std::string::npos && cut > 0; cut = key.rfind('/', cut - 1)) {
      const auto above = byKey_.find(key.substr(0, cut));
      if (above != byKey_.end()) {
        n = above->second;
        known = cut + 1;
        break;
      }
    }
    // With "a" known for "a/b/c", known starts at 2: this adds b under key "a/b", moves to 4, adds
    // c under "a/b/c", and ends at 6, past the key's 5 characters.
    while (known < key.size()) {
      size_t end = key.find('/', known);
      if (end == std::string::npos) end = key.size();
      std::unique_ptr<Node> child(new Node);
      child->parent = n;
      child->name = key.substr(known, end - known);
      const std::string& parentPath = nodes_[n]->dir.path;
      // With an empty base path a joining slash would turn the relative path into one from the
      // root, hence the bare name.
      child->dir.path = parentPath.empty() ? child->name : parentPath + "/" + child->name;
      nodes_.push_back(std::move(child));
      n = static_cast<uint32_t>(nodes_.size() - 1);
      byKey_.emplace(key.substr(0, end), n);
      known = end + 1;
    }
  }
  const TreeOutcome outcome = OpenLocked(n, create);
  if (outcome != TreeOutcome::Done) {
    // A failed open may still have opened directories higher up, so the limit is restored here
    // too.
    EvictLocked();
    return outcome;
  }
  // Pinned before evicting, since OpenLocked may just have listed n and the eviction could
  // otherwise close the very directory being handed out.
  ++nodes_[n]->pins;
  Relist(n);
  EvictLocked();
  *held = n;
  return TreeOutcome::Done;
}

TreeOutcome OutputTree::Hold(const std::string& key, bool create, uint32_t* node) {
  std::lock_guard<std::mutex> hold(lock_);
  return HoldLocked(key, create, node);
}

// Ends one hold. The handle usually stays open for the next entry in the same directory and is
// closed only when the limit calls for it.
void OutputTree::Release(uint32_t n) {
  std::lock_guard<std::mutex> hold(lock_);
  --nodes_[n]->pins;
  Relist(n);
  EvictLocked();
}

// Splits "a/b/c.txt" into the held directory "a/b" and the leaf "c.txt"; create concerns the
// directories only, never the leaf. With leafNeeded false, "a/b/" is accepted with leaf b. After
// Done the caller must Release place->node; after any other outcome nothing is held.
TreeOutcome OutputTree::Locate(const std::string& relative, bool leafNeeded, bool create, Place* place) {
  std::vector<std::string> parts;
  bool lastNamed = false;
  if (!SplitName(relative, &parts, &lastNamed)) return TreeOutcome::Failed;
  if (parts.empty() || (leafNeeded && !lastNamed)) return TreeOutcome::NothingNamed;
  place->leaf = parts.back();
  std::lock_guard<std::mutex> hold(lock_);
  const TreeOutcome outcome = HoldLocked(Join(parts, parts.size() - 1), create, &place->node);
  // Copied while still locked, because another thread adding a node may move the storage of
  // nodes_.
  if (outcome == TreeOutcome::Done) place->dir = nodes_[place->node]->dir;
  return outcome;
}

// ---- files ----

namespace {

// Whether what Look found at a name may be replaced by a file or link, and
// what to answer when not.
TreeOutcome Replaceable(const held::Leaf& leaf, bool keep, const FileIdentity& kept) {
  // A link may give way because the rename replaces the link itself, not what it points at. A file
  // gives way unless it is the one named to KeepOff.
  switch (leaf.kind) {
    case held::Kind::Missing:
    case held::Kind::Link:
      return TreeOutcome::Done;
    case held::Kind::File:
      return keep && leaf.identity == kept ? TreeOutcome::Protected : TreeOutcome::Done;
    case held::Kind::Directory:
    case held::Kind::Other:
      break;
  }
  return TreeOutcome::NotAFile;
}

}  // namespace

// Starts a file under a temporary name beside its final one, leaving any old file as it is until
// CommitFile. After Done the NewFile carries the pin on its directory, which exactly one call of
// CommitFile, CommitDamaged or Discard gives back.
TreeOutcome OutputTree::BeginFile(const std::string& relative, NewFile* file) {
  Place place;
  TreeOutcome outcome = Locate(relative, true, true, &place);
  if (outcome != TreeOutcome::Done) return outcome;
  held::Leaf existing;
  if (!held::Look(place.dir, place.leaf, &existing)) {
    outcome = TreeOutcome::Failed;
  } else {
    outcome = Replaceable(existing, keep_, kept_);
  }
  FileHandle made = kNoFile;
  std::string temp;
  // Each try takes a fresh number, which gets past temporary files left behind under the same
  // process number; after 8 failures the cause is taken to be something else.
  for (int tries = 0; outcome == TreeOutcome::Done && made == kNoFile && tries < 8; ++tries) {
    temp = NextTempName();
    made = held::CreateNew(place.dir, temp);
  }
  if (outcome == TreeOutcome::Done && made == kNoFile) outcome = TreeOutcome::Failed;
  if (outcome != TreeOutcome::Done) {
    Release(place.node);
    return outcome;
  }
  file->file = made;
  file->directory = place.node;
  file->directoryHandle = place.dir.handle;
  file->directoryPath = std::move(place.dir.path);
  file->leaf = std::move(place.leaf);
  file->temp = std::move(temp);
  file->replaces = existing.kind == held::Kind::File;
  // Only the nine access bits carry over to the new file: an old mode of 04755 becomes 0755.
  file->oldPermissions = existing.permissions & 0777u;
  return TreeOutcome::Done;
}

TreeOutcome OutputTree::CommitFile(NewFile* file, const EntryAttributes& attrs, bool* attributesSet) {
  const held::Directory dir{file->directoryHandle, file->directoryPath};
  bool set = true;
  bool closed = true;
  if (file->file != kNoFile) {
    // Done while the file is open and still under its temporary name, so the final name never
    // shows the new contents with provisional permissions. A failure here is reported through
    // attributesSet but does not stop the commit.
    set = held::SetOnFile(file->file, attrs, file->replaces ? file->oldPermissions : ~0u);
    closed = held::CloseWritten(file->file);
    file->file = kNoFile;
  }
  if (attributesSet) *attributesSet = set;
  // What stands at the name now may differ from what stood there at the
  // start: it is looked at again, and only a file or link is replaced.
  held::Leaf existing;
  TreeOutcome outcome = TreeOutcome::Failed;
  if (closed && held::Look(dir, file->leaf, &existing)) outcome = Replaceable(existing, keep_, kept_);
  if (outcome == TreeOutcome::Done && !held::Rename(dir, file->temp, dir, file->leaf)) outcome = TreeOutcome::Failed;
  // Whichever step failed, the temporary file is removed and what stood at the name is left alone.
  if (outcome != TreeOutcome::Done) held::Remove(dir, file->temp);
  Release(file->directory);
  return outcome;
}

// Ends a file like CommitFile, but under newLeaf in the same directory and without setting
// attributes; the name given to BeginFile is not touched. newLeaf is not split, so it must be a
// single name.
TreeOutcome OutputTree::CommitDamaged(NewFile* file, const std::string& newLeaf) {
  const held::Directory dir{file->directoryHandle, file->directoryPath};
  bool closed = true;
  if (file->file != kNoFile) {
    closed = held::CloseWritten(file->file);
    file->file = kNoFile;
  }
  held::Leaf existing;
  TreeOutcome outcome = TreeOutcome::Failed;
  if (closed && held::Look(dir, newLeaf, &existing)) {
    // Only nothing or a regular file gives way: never a link, directory or FIFO.
    outcome = existing.kind == held::Kind::Link ? TreeOutcome::NotAFile : Replaceable(existing, keep_, kept_);
  }
  if (outcome == TreeOutcome::Done && !held::Rename(dir, file->temp, dir, newLeaf)) outcome = TreeOutcome::Failed;
  if (outcome != TreeOutcome::Done) held::Remove(dir, file->temp);
  Release(file->directory);
  return outcome;
}

// Closes before removing, as a system may refuse to remove an open file. The result of closing
// does not matter for contents that are thrown away.
void OutputTree::Discard(NewFile* file) {
  const held::Directory dir{file->directoryHandle, file->directoryPath};
  if (file->file != kNoFile) {
    (void)held::CloseWritten(file->file);
    file->file = kNoFile;
  }
  held::Remove(dir, file->temp);
  Release(file->directory);
}

// ---- directories, links, attributes ----

TreeOutcome OutputTree::MakeDirectory(const std::string& relative) {
  std::vector<std::string> parts;
  bool lastNamed = false;
  if (!SplitName(relative, &parts, &lastNamed)) return TreeOutcome::Failed;
  if (parts.empty()) return TreeOutcome::NothingNamed;
  uint32_t n = 0;
  // The whole name is the key here, so the last part is made like its parents and a trailing
  // separator is harmless. A directory already there also gives Done, and its handle stays cached
  // for the entries that follow.
  const TreeOutcome outcome = Hold(Join(parts, parts.size()), true, &n);
  if (outcome == TreeOutcome::Done) Release(n);
  return outcome;
}

TreeOutcome OutputTree::MakeSymlink(const std::string& relative, const std::string& target) {
  Place place;
  TreeOutcome outcome = Locate(relative, true, true, &place);
  if (outcome != TreeOutcome::Done) return outcome;
  held::Leaf existing;
  outcome = held::Look(place.dir, place.leaf, &existing) ? Replaceable(existing, keep_, kept_) : TreeOutcome::Failed;
  if (outcome == TreeOutcome::Done) {
    // Made under a temporary name and renamed over the name, so that the
    // name is never missing nor anything but the old entry or the link.
    const std::string temp = NextTempName();
    if (!held::Symlink(place.dir, temp, target)) {
      outcome = TreeOutcome::Failed;
    } else if (!held::Rename(place.dir, temp, place.dir, place.leaf)) {
      held::Remove(place.dir, temp);
      outcome = TreeOutcome::Failed;
    }
  }
  Release(place.node);
  return outcome;
}

// Takes the lock itself, so it must not be called with lock_ held: the mutex is not recursive.
// Process 4711 with tempCount_ at 4 gets ".nza32-4711-5.tmp".
std::string OutputTree::NextTempName() {
  std::lock_guard<std::mutex> hold(lock_);
  return tempPrefix_ + std::to_string(++tempCount_) + ".tmp";
}

// Holds the directories of both names, or neither on failure. The source comes first and without
// create, so a missing source directory fails before any is made for the target. Both names may
// share a directory, which is then pinned twice.
TreeOutcome OutputTree::LocatePair(const std::string& fromName, const std::string& toName, Place* from, Place* to) {
  TreeOutcome outcome = Locate(fromName, true, false, from);
  if (outcome != TreeOutcome::Done) return outcome;
  outcome = Locate(toName, true, true, to);
  if (outcome != TreeOutcome::Done) Release(from->node);
  return outcome;
}

TreeOutcome OutputTree::MakeHardLink(const std::string& relative, const std::string& existingName) {
  Place from, to;
  // The arguments change order: existingName is the source, relative the new name.
  TreeOutcome outcome = LocatePair(existingName, relative, &from, &to);
  if (outcome != TreeOutcome::Done) return outcome;
  held::Leaf source, existing;
  if (!held::Look(from.dir, from.leaf, &source) || source.kind == held::Kind::Missing) {
    outcome = TreeOutcome::Failed;
  } else if (source.kind == held::Kind::Directory) {
    outcome = TreeOutcome::NotAFile;
  } else {
    outcome = held::Look(to.dir, to.leaf, &existing) ? Replaceable(existing, keep_, kept_) : TreeOutcome::Failed;
  }
  if (outcome == TreeOutcome::Done) {
    const std::string temp = NextTempName();
    if (!held::HardLink(from.dir, from.leaf, to.dir, temp)) {
      outcome = TreeOutcome::Failed;
    } else if (!held::Rename(to.dir, temp, to.dir, to.leaf)) {
      held::Remove(to.dir, temp);
      outcome = TreeOutcome::Failed;
    }
  }
  Release(to.node);
  Release(from.node);
  return outcome;
}

// Accepts a trailing separator, so directories can be named as "a/b/". The output directory itself
// cannot be reached: "." leaves no parts and gives NothingNamed.
TreeOutcome OutputTree::SetAttributes(const std::string& relative, const EntryAttributes& attrs) {
  Place place;
  TreeOutcome outcome = Locate(relative, false, false, &place);
  if (outcome != TreeOutcome::Done) return outcome;
  held::Leaf existing;
  if (!held::Look(place.dir, place.leaf, &existing) || existing.kind == held::Kind::Missing ||
      !held::SetOnEntry(place.dir, place.leaf, attrs, existing.kind)) {
    outcome = TreeOutcome::Failed;
  }
  Release(place.node);
  return outcome;
}

TreeOutcome OutputTree::Rename(const std::string& fromName, const std::string& toName) {
  Place from, to;
  TreeOutcome outcome = LocatePair(fromName, toName, &from, &to);
  if (outcome != TreeOutcome::Done) return outcome;
  held::Leaf source, existing;
  if (!held::Look(from.dir, from.leaf, &source) || source.kind == held::Kind::Missing) {
    outcome = TreeOutcome::Failed;
  } else if (source.kind != held::Kind::File && source.kind != held::Kind::Link) {
    outcome = TreeOutcome::NotAFile;
  } else if (keep_ && source.identity == kept_) {
    outcome = TreeOutcome::Protected;
  } else {
    outcome = held::Look(to.dir, to.leaf, &existing) ? Replaceable(existing, keep_, kept_) : TreeOutcome::Failed;
  }
  if (outcome == TreeOutcome::Done && !held::Rename(from.dir, from.leaf, to.dir, to.leaf)) outcome = TreeOutcome::Failed;
  Release(to.node);
  Release(from.node);
  return outcome;
}

// Removes the entry itself, so a link goes and its target stays. Unlike Replaceable, this lets
// entries of kind Other, such as a FIFO, be removed.
TreeOutcome OutputTree::Remove(const std::string& relative) {
  Place place;
  TreeOutcome outcome = Locate(relative, true, false, &place);
  if (outcome != TreeOutcome::Done) return outcome;
  held::Leaf existing;
  if (!held::Look(place.dir, place.leaf, &existing) || existing.kind == held::Kind::Missing) {
    outcome = TreeOutcome::Failed;
  } else if (existing.kind == held::Kind::Directory) {
    outcome = TreeOutcome::NotAFile;
  } else if (keep_ && existing.kind == held::Kind::File && existing.identity == kept_) {
    outcome = TreeOutcome::Protected;
  } else if (!held::Remove(place.dir, place.leaf)) {
    outcome = TreeOutcome::Failed;
  }
  Release(place.node);
  return outcome;
}

bool OutputTree::Status(const std::string& relative, EntryStatus* status) {
  Place place;
  if (Locate(relative, false, false, &place) != TreeOutcome::Done) return false;
  held::Leaf existing;
  const bool known = held::Look(place.dir, place.leaf, &existing) && existing.kind != held::Kind::Missing;
  Release(place.node);
  if (!known) return false;
  status->kind = existing.kind == held::Kind::File        ? EntryKind::File
                 : existing.kind == held::Kind::Directory ? EntryKind::Directory
                 : existing.kind == held::Kind::Link      ? EntryKind::Link
                                                          : EntryKind::Other;
  // The nanoseconds, owner, identity and link count are not filled in; they keep whatever the
  // caller's struct held.
  status->permissions = existing.permissions;
  status->mtime = existing.mtime;
  status->size = existing.size;
  return true;
}

}  // namespace nza::platform
