// Content models of the validating parser: EMPTY, ANY, or a group of
// element names and #PCDATA with sequences, choices and occurrence
// indicators, turned into a deterministic automaton by the first, last
// and follow positions of its leaves, which then checks the children of an
// element one at a time.
//
// Departures from XML 1.0: commas and bars may mix at one level and apply
// left to right ((a,b|c) is ((a,b)|c)); #PCDATA is an ordinary leaf
// anywhere; ambiguous models are accepted; names compare after the scanner
// upper-cased them. States are numbered breadth-first from the start state
// and, within a state, in symbol order; the numbers appear in messages.
//
// Limits: a model has at most 32 positions (its leaves, the copies "+"
// makes, and the end marker), held in 32 one-byte cells packed into one
// 32-bit map key; a larger model is reported and accepts any content, as
// does a group that fails to parse or nests deeper than 64 groups.
//
// Every object is tracked (xml/dtd/TrackedAlloc.h) and released only by
// the bulk free.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/stl/stl_MapC.h"
#include "foundation/stl/stl_VectorC.h"
#include "xml/dtd/Name.h"

class Context;
class Element;
class Parser;
class ContentModel;

// A set of positions (kind 3): 32 one-byte cells, each 0 or 1.
class BitSet {
 public:
  static constexpr int32_t kSize = 32;

  BitSet() = default;
  BitSet(const BitSet& other) = default;
  BitSet& operator=(const BitSet& other) = default;
  virtual ~BitSet() = default;

  // False outside 0 .. 31.
  bool Get(int32_t position) const { return InRange(position) && cells_[position] != 0; }
  // Outside 0 .. 31: nothing.
  void Set(int32_t position, bool value) {
    if (InRange(position)) cells_[position] = value ? 1 : 0;
  }
  void Or(const BitSet& other) {
    for (int32_t i = 0; i < kSize; ++i) cells_[i] = (cells_[i] | other.cells_[i]) != 0 ? 1 : 0;
  }
  // A tracked copy.
  BitSet* Clone() const;
  // Bit i is cell i.
  uint32_t Packed() const {
    uint32_t packed = 0;
    for (int32_t i = 0; i < kSize; ++i) packed |= static_cast<uint32_t>(cells_[i] != 0) << i;
    return packed;
  }
  bool Equals(const BitSet& other) const { return Packed() == other.Packed(); }
  bool Less(const BitSet& other) const { return Packed() < other.Packed(); }
  bool Greater(const BitSet& other) const { return !Equals(other) && !Less(other); }

 private:
  static bool InRange(int32_t position) { return position >= 0 && position < kSize; }

  uint8_t cells_[kSize] = {};
};

// The map keyed by BitSet (kind 23).
class map_BitSetKey : public stl_MapC {
 public:
  int32_t Compare(stl_WordT a, stl_WordT b) const override;
  // The first entry whose key equals set; null when none.
  stl_ListNodeC* Find(const BitSet& set) const;
};

// A particle; the plain Node is the empty particle (kind 27).
class Node {
 public:
  Node() = default;
  virtual ~Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  virtual bool IsNullable() { return true; }
  // A deep copy whose leaves are new positions of model.
  virtual Node* Clone(ContentModel* model);
  // Computed once and cached; shared, never to be changed by the caller.
  virtual const BitSet* First(int32_t positions);
  virtual const BitSet* Last(int32_t positions);
  virtual void CalcFollow(BitSet* follow, int32_t positions) {
    (void)follow;
    (void)positions;
  }
  virtual void Print(std::string* out) { (void)out; }
};

// A leaf (kind 33): an element name or PCDATA, or, without name, the end
// marker.
class Terminal : public Node {
 public:
  // The end marker of model.
  explicit Terminal(ContentModel* model);
  Terminal(ContentModel* model, const Name& name);

  bool IsNullable() override { return false; }
  Node* Clone(ContentModel* model) override;
  const BitSet* First(int32_t positions) override;
  const BitSet* Last(int32_t positions) override;
  void Print(std::string* out) override;

  int32_t GetPosition() const { return position_; }
  const Name* GetName() const { return name_; }

 private:
  int32_t position_;
  Name* name_ = nullptr;
  BitSet* first_ = nullptr;
  BitSet* last_ = nullptr;
};

// left then right (kind 32).
class Sequence : public Node {
 public:
  Sequence(Node* left, Node* right) : left_(left), right_(right) {}
  bool IsNullable() override { return left_->IsNullable() && right_->IsNullable(); }
  Node* Clone(ContentModel* model) override;
  const BitSet* First(int32_t positions) override;
  const BitSet* Last(int32_t positions) override;
  void CalcFollow(BitSet* follow, int32_t positions) override;
  void Print(std::string* out) override;
  // The left part alone (a model's group without its end marker).
  void PrintLeft(std::string* out) { left_->Print(out); }

 private:
  const BitSet* first_ = nullptr;
  const BitSet* last_ = nullptr;
  Node* left_;
  Node* right_;
};

// left or right (kind 7).
class Choice : public Node {
 public:
  Choice(Node* left, Node* right) : left_(left), right_(right) {}
  bool IsNullable() override { return left_->IsNullable() || right_->IsNullable(); }
  Node* Clone(ContentModel* model) override;
  const BitSet* First(int32_t positions) override;
  const BitSet* Last(int32_t positions) override;
  void CalcFollow(BitSet* follow, int32_t positions) override;
  void Print(std::string* out) override;

 private:
  const BitSet* first_ = nullptr;
  const BitSet* last_ = nullptr;
  Node* left_;
  Node* right_;
};

// child, any number of times (kind 8).
class Closure : public Node {
 public:
  explicit Closure(Node* child) : child_(child) {}
  bool IsNullable() override { return true; }
  Node* Clone(ContentModel* model) override;
  const BitSet* First(int32_t positions) override { return child_->First(positions); }
  const BitSet* Last(int32_t positions) override { return child_->Last(positions); }
  void CalcFollow(BitSet* follow, int32_t positions) override;
  void Print(std::string* out) override;

 private:
  Node* child_;
};

// The content model of one element declaration (kind 9).
class ContentModel {
 public:
  // Types.
  static constexpr uint8_t kUndeclared = 0;
  static constexpr uint8_t kEmpty = 1;
  static constexpr uint8_t kAny = 2;
  static constexpr uint8_t kGroup = 4;
  // Positions, the end marker included.
  static constexpr int32_t kMaxPositions = BitSet::kSize;
  // Groups inside groups.
  static constexpr int32_t kMaxGroupDepth = 64;

  ContentModel() = default;
  // Releases its lists' own nodes and row index only.
  virtual ~ContentModel();
  ContentModel(const ContentModel&) = delete;
  ContentModel& operator=(const ContentModel&) = delete;

  uint8_t GetType() const { return type_; }
  void SetType(uint8_t type) { type_ = type; }

  // Called with "(" current: parses the group and its indicator and builds
  // the automaton; returns with the token after the content model current.
  // A group that cannot be parsed is reported, skipped to the ">" of the
  // declaration and accepts any content; so does a model of more than 32
  // positions. elementName names the declaration in messages.
  void BuildAutomaton(Parser* parser, const char* elementName);
  // State 0; may end when there are no rows, else by row 0.
  void Start(Context* context);
  // 1 when the child's name is a symbol (also when the transition fails)
  // or the type is ANY; 0 for a child unknown to the model. Failures are
  // reported to the parser.
  uint8_t MatchChild(Context* context, Element* child, Parser* parser, const char* elementName);
  // "EMPTY", "ANY", the group without its end marker, or nothing.
  void Write(std::string* out) const;

  Node* ParseGroup(Parser* parser, int32_t depth);
  Node* ParseParticle(Parser* parser, int32_t depth);

  // Registration of a leaf: its position; the name becomes a symbol when
  // new (null for the end marker).
  int32_t AddPosition(Terminal* leaf, const Name* name);
  int32_t PositionCount() const { return static_cast<int32_t>(positions_.GetCount()); }
  // True once more leaves than a set can hold were made.
  bool IsOverflowing() const { return PositionCount() >= kMaxPositions; }

  // The automaton, for checks: rows in state order, each symbols + 1
  // entries, the last one the accept flag.
  int32_t SymbolCount() const { return static_cast<int32_t>(symbols_.GetCount()); }
  const char* SymbolName(int32_t index) const;
  int32_t StateCount() const { return static_cast<int32_t>(rows_.size()); }
  const int32_t* Row(int32_t state) const { return rows_[static_cast<size_t>(state)]; }
  // The follow set of a position (empty outside the model's positions).
  uint32_t FollowOf(int32_t position) const;
  uint32_t StartSet() const { return startSet_; }

 private:
  // Drops a failed group: skips to the declaration's end, accepts any
  // content.
  void GiveUp(Parser* parser);

  uint8_t type_ = kUndeclared;
  bool failed_ = false;
  Sequence* root_ = nullptr;
  Terminal* endMarker_ = nullptr;
  stl_VectorC positions_;
  map_NameKey symbolMap_;
  stl_VectorC symbols_;
  stl_VectorC table_;
  // The rows of table_ by state number.
  std::vector<int32_t*> rows_;
  BitSet* follow_ = nullptr;
  uint32_t startSet_ = 0;
};

// The shared empty set, made on first use untracked; freed by
// ReleaseParserTables.
const BitSet* EmptyBitSet();
void ReleaseEmptyBitSet();
