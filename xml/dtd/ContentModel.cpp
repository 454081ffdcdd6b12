// Content models: parsing the group, the first/last/follow construction and
// the automaton that checks children.
#include "xml/dtd/ContentModel.h"

#include <string>

#include "xml/dtd/Document.h"
#include "xml/dtd/ElementImpl.h"
#include "xml/dtd/Parser.h"
#include "xml/dtd/ParserMessages.h"
#include "xml/dtd/TrackedAlloc.h"

namespace {

// Null until EmptyBitSet is first called, and null again after a release, so a later call makes a
// new set instead of returning a freed one.
BitSet* gEmptySet = nullptr;

// Text children are looked up under this name, so it must equal the name a #PCDATA leaf registers,
// or MatchChild would report text as an unknown element.
constexpr const char* kPcdataSymbol = "PCDATA";

}  // namespace

const BitSet* EmptyBitSet() {
  if (gEmptySet == nullptr) gEmptySet = new BitSet();
  return gEmptySet;
}

// Pointers handed out earlier dangle after this, so no node may be asked for its First or Last set
// while such a pointer is still in use.
void ReleaseEmptyBitSet() {
  delete gEmptySet;
  gEmptySet = nullptr;
}

// First and Last return shared sets; callers that want to add positions take a copy here and
// change that.
BitSet* BitSet::Clone() const { return TrackedNew<BitSet>(kTrackBitSet, *this); }

// The words are pointers to sets, but the order is by content: the packed value as an unsigned
// number. {0,1} packs to 3 and {2} to 4, so {2} is the greater.
int32_t map_BitSetKey::Compare(stl_WordT a, stl_WordT b) const {
  const auto* left = reinterpret_cast<const BitSet*>(a);
  const auto* right = reinterpret_cast<const BitSet*>(b);
  if (left->Greater(*right)) return 1;
  return left->Equals(*right) ? 0 : -1;
}

// Walks the entries and compares contents, not addresses, so a newly built set finds an equal one
// stored earlier.
stl_ListNodeC* map_BitSetKey::Find(const BitSet& set) const {
  for (stl_ListNodeC* node = GetHead(); node != nullptr; node = node->next) {
    if (reinterpret_cast<const BitSet*>(node->key)->Equals(set)) return node;
  }
  return nullptr;
}

// --- Particles -------------------------------------------------------------

Node* Node::Clone(ContentModel* /*model*/) { return TrackedNew<Node>(kTrackNode); }

// The empty particle holds no leaf. The set returned is one object shared by all empty particles,
// which is why Sequence and Choice clone before they merge.
const BitSet* Node::First(int32_t /*positions*/) { return EmptyBitSet(); }

const BitSet* Node::Last(int32_t /*positions*/) { return EmptyBitSet(); }

Terminal::Terminal(ContentModel* model) : position_(model->AddPosition(this, nullptr)) {}

// position_ is declared before name_ and so is initialized first. The real number is assigned in
// the body, once the name copy that AddPosition registers exists.
Terminal::Terminal(ContentModel* model, const Name& name)
    : position_(0), name_(TrackedNew<Name>(kTrackName, name)) {
  position_ = model->AddPosition(this, name_);
}

// A copy gets a position of its own but shares the symbol of its name. An empty particle is
// returned only when 32 positions are already taken; the end marker then makes at least 33, so no
// automaton is built from a tree with leaves left out.
Node* Terminal::Clone(ContentModel* model) {
  // Past the model's limit there is nothing to number: the model accepts
  // any content then, and copies stop growing.
  if (model->IsOverflowing()) return TrackedNew<Node>(kTrackNode);
  if (name_ == nullptr) return TrackedNew<Terminal>(kTrackTerminal, model);
  return TrackedNew<Terminal>(kTrackTerminal, model, *name_);
}

const BitSet* Terminal::First(int32_t /*positions*/) {
  if (first_ == nullptr) {
    first_ = TrackedNew<BitSet>(kTrackBitSet);
    first_->Set(position_, true);
  }
  return first_;
}

const BitSet* Terminal::Last(int32_t /*positions*/) {
  if (last_ == nullptr) {
    last_ = TrackedNew<BitSet>(kTrackBitSet);
    last_->Set(position_, true);
  }
  return last_;
}

void Terminal::Print(std::string* out) {
  if (name_ != nullptr && name_->GetText() != nullptr) *out += name_->GetText();
}

// The right part is copied first, so copied leaves are numbered from right to left: in (A,B)+ the
// originals are A=0 and B=1, the copies B=2 and A=3. FollowOf shows these numbers.
Node* Sequence::Clone(ContentModel* model) {
  Node* right = right_->Clone(model);
  Node* left = left_->Clone(model);
  return TrackedNew<Sequence>(kTrackSequence, left, right);
}

// If the left part can be empty, the sequence can also begin with the right part: (A?,B) gives
// {0,1}, while (A,B) gives {0}. In the second case the left part's own cached set is passed on, so
// the result must stay unchanged.
const BitSet* Sequence::First(int32_t positions) {
  if (first_ == nullptr) {
    if (left_->IsNullable()) {
      BitSet* set = left_->First(positions)->Clone();
      set->Or(*right_->First(positions));
      first_ = set;
    } else {
      first_ = left_->First(positions);
    }
  }
  return first_;
}

// Mirror of First: a right part that can be empty lets the left part's last positions end the
// sequence too.
const BitSet* Sequence::Last(int32_t positions) {
  if (last_ == nullptr) {
    if (right_->IsNullable()) {
      BitSet* set = left_->Last(positions)->Clone();
      set->Or(*right_->Last(positions));
      last_ = set;
    } else {
      last_ = right_->Last(positions);
    }
  }
  return last_;
}

// Adds to follow, which must have one entry per position. Whatever can end the left part may be
// followed by whatever can begin the right: (A,B) puts position 1 into follow[0]. Optional parts
// need no case here because First and Last already look past them.
void Sequence::CalcFollow(BitSet* follow, int32_t positions) {
  left_->CalcFollow(follow, positions);
  right_->CalcFollow(follow, positions);
  const BitSet* last = left_->Last(positions);
  const BitSet* first = right_->First(positions);
  for (int32_t i = positions - 1; i >= 0; --i) {
    if (last->Get(i)) follow[i].Or(*first);
  }
}

// Each binary node writes its own parentheses, so (A,B,C) comes out as ((A,B),C).
void Sequence::Print(std::string* out) {
  *out += '(';
  left_->Print(out);
  *out += ',';
  right_->Print(out);
  *out += ')';
}

Node* Choice::Clone(ContentModel* model) {
  Node* right = right_->Clone(model);
  Node* left = left_->Clone(model);
  return TrackedNew<Choice>(kTrackChoice, left, right);
}

// Either side may begin the choice, so the sets are merged, in a clone because the left set
// belongs to the left node or is the shared empty one.
const BitSet* Choice::First(int32_t positions) {
  if (first_ == nullptr) {
    BitSet* set = left_->First(positions)->Clone();
    set->Or(*right_->First(positions));
    first_ = set;
  }
  return first_;
}

const BitSet* Choice::Last(int32_t positions) {
  if (last_ == nullptr) {
    BitSet* set = left_->Last(positions)->Clone();
    set->Or(*right_->Last(positions));
    last_ = set;
  }
  return last_;
}

// Alternatives never follow each other, so only the links inside each side are added.
void Choice::CalcFollow(BitSet* follow, int32_t positions) {
  left_->CalcFollow(follow, positions);
  right_->CalcFollow(follow, positions);
}

void Choice::Print(std::string* out) {
  if (right_->IsNullable()) {
    left_->Print(out);
    *out += '?';
    return;
  }
  *out += '(';
  left_->Print(out);
  *out += '|';
  right_->Print(out);
  *out += ')';
}

Node* Closure::Clone(ContentModel* model) {
  return TrackedNew<Closure>(kTrackClosure, child_->Clone(model));
}

// Besides the child's own links, this adds the way back for another round: in (A,B)* follow[1]
// gains position 0. Leaving the loop is linked by the enclosing Sequence.
void Closure::CalcFollow(BitSet* follow, int32_t positions) {
  child_->CalcFollow(follow, positions);
  const BitSet* last = child_->Last(positions);
  const BitSet* first = child_->First(positions);
  for (int32_t i = 0; i < positions; ++i) {
    if (last->Get(i)) follow[i].Or(*first);
  }
}

void Closure::Print(std::string* out) {
  child_->Print(out);
  *out += '*';
}

// --- The model ---------------------------------------------------------------

ContentModel::~ContentModel() {
  positions_.RemoveAll();
  symbolMap_.RemoveAll();
  symbols_.RemoveAll();
  table_.RemoveAll();
}

// The position is the list index, which BuildAutomaton relies on when it walks positions_ and
// follow_ together. Leaves past the limit are still counted, as that count is how an oversized
// model is noticed.
int32_t ContentModel::AddPosition(Terminal* leaf, const Name* name) {
  const auto position = static_cast<int32_t>(positions_.GetCount());
  (void)positions_.Append(reinterpret_cast<stl_WordT>(leaf));
  // Past the limit the model accepts any content: its names need no
  // symbols (and a long list of them no search).
  if (name != nullptr && position < kMaxPositions && symbolMap_.Find(*name) == nullptr) {
    // The stored number is the symbol's column in each row. Only the first leaf of a name creates
    // one: (A,B,A) has three positions but two symbols.
    auto* index = static_cast<int32_t*>(TrackedAlloc(sizeof(int32_t), kTrackInteger));
    *index = static_cast<int32_t>(symbols_.GetCount());
    (void)symbolMap_.Add(name, reinterpret_cast<stl_WordT>(index));
    (void)symbols_.Append(reinterpret_cast<stl_WordT>(name));
  }
  return position;
}

const char* ContentModel::SymbolName(int32_t index) const {
  const auto* name = reinterpret_cast<const Name*>(symbols_.GetAt(index));
  return name != nullptr ? name->GetText() : nullptr;
}

// follow_ stays null for models without an automaton; these give 0 as well.
uint32_t ContentModel::FollowOf(int32_t position) const {
  if (follow_ == nullptr || position < 0 || position >= PositionCount()) return 0;
  return follow_[position].Packed();
}

// Expects the particle's first token to be current and leaves the token after the particle and its
// indicator current. On failure the error is already reported, failed_ is set and null is
// returned, so callers only need to stop.
Node* ContentModel::ParseParticle(Parser* parser, int32_t depth) {
  Node* particle = nullptr;
  switch (parser->Token()) {
    case kTokName:
      particle = TrackedNew<Terminal>(kTrackTerminal, this, parser->CurrentName());
      break;
    case '#':
      parser->ExpectKeyword(kTokPcdata, "PCDATA");
      particle = TrackedNew<Terminal>(kTrackTerminal, this, parser->CurrentName());
      break;
    case '(':
      // Bounds the recursion. The outermost group is parsed at depth 0, so 64 nested "(" pass and
      // the 65th is refused.
      if (depth >= kMaxGroupDepth) {
        parser->Error(dtd_msg::kGroupTooDeep, kMaxGroupDepth);
        failed_ = true;
        return nullptr;
      }
      parser->NextToken();
      particle = ParseGroup(parser, depth + 1);
      if (failed_) return nullptr;
      break;
    default:
      parser->Error(dtd_msg::kExpectedParticle);
      failed_ = true;
      return nullptr;
  }
  // The indicator is the character right after the name or the ")".
  const int32_t indicator = parser->Current();
  if (indicator == '*' || indicator == '+' || indicator == '?') {
    // "?>" comes as one token: the indicator, then the declaration's end.
    const bool declarationEnds = parser->NextToken() == kTokPiEnd;
    if (indicator == '*') {
      particle = TrackedNew<Closure>(kTrackClosure, particle);
    } else if (indicator == '+') {
      // x+ is built as (x,x*). The second x needs its own positions, so each "+" doubles what it
      // covers: ((A+)+)+ takes 8 positions, plus one for the end marker.
      Node* copy = particle->Clone(this);
      particle =
          TrackedNew<Sequence>(kTrackSequence, particle, TrackedNew<Closure>(kTrackClosure, copy));
    } else {
      // The empty particle as second alternative makes the choice nullable without using a
      // position.
      particle = TrackedNew<Choice>(kTrackChoice, particle, TrackedNew<Node>(kTrackNode));
    }
    // The token read already contains the ">", so it is turned into an ordinary declaration end.
    // Reading another token here would run past the declaration.
    if (declarationEnds) {
      parser->SetToken(kTokTagEnd);
      return particle;
    }
  }
  parser->NextToken();
  return particle;
}

// Starts at the first particle inside the parentheses and returns with ")" still current, so that
// ParseParticle can check the character right behind it for an indicator. An empty "()" fails,
// since ")" starts no particle.
Node* ContentModel::ParseGroup(Parser* parser, int32_t depth) {
  Node* group = ParseParticle(parser, depth);
  if (failed_) return nullptr;
  for (;;) {
    // Kept in a local because parsing the next particle moves the parser on, and the separator
    // then decides which node joins the two.
    const int32_t token = parser->Token();
    if (token == ')') return group;
    if (token != ',' && token != '|') {
      parser->Error(dtd_msg::kIllegalModelToken, token, token & 0xFF);
      failed_ = true;
      return nullptr;
    }
    parser->NextToken();
    Node* next = ParseParticle(parser, depth);
    if (failed_) return nullptr;
    if (token == ',') {
      group = TrackedNew<Sequence>(kTrackSequence, group, next);
    } else {
      group = TrackedNew<Choice>(kTrackChoice, group, next);
    }
  }
}

void ContentModel::GiveUp(Parser* parser) {
  parser->SkipToDeclarationEnd();
  type_ = kAny;
}

// For (A,B?) the positions are A=0, B=1, end=2, with follow[0]={1,2} and follow[1]={2}. The start
// set {0} is state 0; A leads to {1,2}, state 1; B leads from there to {2}, state 2. The rows are
// [1,-1,0], [-1,2,1] and [-1,-1,1].
void ContentModel::BuildAutomaton(Parser* parser, const char* elementName) {
  failed_ = false;
  Node* group = ParseParticle(parser, 0);
  if (failed_ || group == nullptr) {
    GiveUp(parser);
    return;
  }
  // Registered after the whole group, so it has the highest position. A set that contains it is a
  // state in which the element may end.
  endMarker_ = TrackedNew<Terminal>(kTrackTerminal, this);
  root_ = TrackedNew<Sequence>(kTrackSequence, group, endMarker_);
  const int32_t n = PositionCount();
  // Must come before any set is used, because a BitSet ignores positions above 31. As the end
  // marker counts, at most 31 leaves fit.
  if (n > kMaxPositions) {
    parser->Error(dtd_msg::kModelTooLarge, elementName != nullptr ? elementName : "",
                  kMaxPositions);
    type_ = kAny;
    return;
  }
  const int32_t end = endMarker_->GetPosition();

  follow_ = new BitSet[static_cast<size_t>(n)];
  TrackAllocation(follow_, kTrackBitSetArray);
  root_->CalcFollow(follow_, n);

  // The working state map and lists, released with the parse.
  auto* stateMap = TrackedNew<map_BitSetKey>(kTrackBitSetMap);
  auto* toExpand = TrackedNew<stl_VectorC>(kTrackVector);
  auto* states = TrackedNew<stl_VectorC>(kTrackVector);
  const int32_t symbols = SymbolCount();
  // Rows must be made in the order of the state numbers, since rows_ is indexed by state.
  // Transitions start as -1, none, and the extra last cell tells whether the element may end
  // there.
  auto newRow = [&](const BitSet& set) {
    auto* row = static_cast<int32_t*>(
        TrackedAlloc(sizeof(int32_t) * static_cast<size_t>(symbols + 1), kTrackIntegerArray));
    for (int32_t k = 0; k < symbols; ++k) row[k] = -1;
    row[symbols] = set.Get(end) ? 1 : 0;
    (void)table_.Append(reinterpret_cast<stl_WordT>(row));
    rows_.push_back(row);
  };
  auto number = [&](int32_t value) {
    auto* cell = static_cast<int32_t*>(TrackedAlloc(sizeof(int32_t), kTrackInteger));
    *cell = value;
    return reinterpret_cast<stl_WordT>(cell);
  };

  // The empty set is no state.
  (void)stateMap->Insert(reinterpret_cast<stl_WordT>(TrackedNew<BitSet>(kTrackBitSet)), number(-1));
  const BitSet* start = root_->First(n);
  startSet_ = start->Packed();
  (void)stateMap->Insert(reinterpret_cast<stl_WordT>(start->Clone()), number(0));
  (void)toExpand->Append(reinterpret_cast<stl_WordT>(start->Clone()));
  (void)states->Append(reinterpret_cast<stl_WordT>(start->Clone()));
  // The start state's row has to exist before the loop, which fills rows_[0] first.
  newRow(*start);

  // Sets are expanded in the order they received their numbers, so the set
  // taken is always the one of state `current`.
  int32_t current = 0;
  // The list grows while it is walked: new states are appended at the end and reached later. The
  // loop ends because known sets are not appended again and there are finitely many sets of
  // positions.
  for (stl_ListNodeC* next = toExpand->GetHead(); next != nullptr; next = next->next, ++current) {
    const auto* set = reinterpret_cast<const BitSet*>(next->value);
    for (int32_t k = 0; k < symbols; ++k) {
      const auto* symbol = reinterpret_cast<const Name*>(symbols_.GetAt(k));
      BitSet* reached = TrackedNew<BitSet>(kTrackBitSet);
      int32_t i = 0;
      for (stl_ListNodeC* leafNode = positions_.GetHead(); leafNode != nullptr && i < n;
           leafNode = leafNode->next, ++i) {
        const auto* leaf = reinterpret_cast<const Terminal*>(leafNode->value);
        // All positions of the same name are merged, which is how ambiguous models work: in
        // ((A,B)|(A,C)) an A leads from {0,2} to {1,3}. The end marker has no name and never
        // matches.
        if (set->Get(i) && leaf->GetName() != nullptr && leaf->GetName()->Equals(*symbol)) {
          reached->Or(follow_[i]);
        }
      }
      int32_t state;
      const stl_ListNodeC* known = stateMap->Find(*reached);
      if (known == nullptr) {
        // The count before appending is the next free state number. The map and both lists then
        // share this one set, so it must not change any more.
        state = static_cast<int32_t>(states->GetCount());
        (void)stateMap->Insert(reinterpret_cast<stl_WordT>(reached), number(state));
        (void)toExpand->Append(reinterpret_cast<stl_WordT>(reached));
        (void)states->Append(reinterpret_cast<stl_WordT>(reached));
        newRow(*reached);
      } else {
        // An empty result is found here too, through the entry made beforehand, and yields -1.
        state = *reinterpret_cast<const int32_t*>(known->value);
      }
      rows_[static_cast<size_t>(current)][k] = state;
    }
  }
}

// Progress is kept in the context, not in the model, so one model can check several elements at
// once. A group may end right away only if it is nullable, as A* is.
void ContentModel::Start(Context* context) {
  context->state = 0;
  context->mayEnd = rows_.empty() ? true : rows_[0][SymbolCount()] != 0;
}

// Call Start first, then this once per child in document order; afterwards context->mayEnd tells
// whether the element may close.
uint8_t ContentModel::MatchChild(Context* context, Element* child, Parser* parser,
                                 const char* elementName) {
  if (type_ == kAny) {
    context->mayEnd = true;
    return 1;
  }
  const char* name = child->GetType() == kElementText ? kPcdataSymbol : child->GetTagName();
  const auto* index = reinterpret_cast<const int32_t*>(symbolMap_.LookupText(name));
  // The name occurs nowhere in the model, so there is no column for it; the context stays as it
  // was.
  if (index == nullptr) {
    parser->Error(dtd_msg::kUnknownElement, name, elementName != nullptr ? elementName : "");
    return 0;
  }
  if (rows_.empty()) return 1;
  const int32_t next = rows_[static_cast<size_t>(context->state)][*index];
  // A known name in the wrong place is reported without moving on, so the next child is checked
  // from the same state. With (A,B?), a leading B is reported and an A after it still reaches
  // state 1.
  if (next == -1) {
    parser->ReportPatternMismatch(name, context->state);
    return 1;
  }
  context->state = next;
  context->mayEnd = rows_[static_cast<size_t>(next)][SymbolCount()] != 0;
  return 1;
}

// The group is written from the tree, not from the source text, so A+ appears as (A,A*). A model
// that was given up or too large has become ANY and is written that way.
void ContentModel::Write(std::string* out) const {
  switch (type_) {
    case kEmpty:
      *out += "EMPTY";
      break;
    case kAny:
      *out += "ANY";
      break;
    case kGroup:
      if (root_ != nullptr) root_->PrintLeft(out);
      break;
    default:
      break;
  }
}
