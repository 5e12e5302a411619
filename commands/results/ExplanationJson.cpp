/*
 * Turns one explanation into a single JSON object and hands it to the caller's callback in pieces.
 * The small helpers at the top format members, objects and number lists as text, and the functions
 * built on them each make one array element: an item, a rule, a phrase or an alignment. The entry
 * point at the bottom chains these elements through a writer that remembers when output has
 * stopped, so a refusal or a break request anywhere ends the rest. At most one element is built at
 * a time, but each is built whole in memory.
 */
#include "commands/results/ExplanationJson.h"

#include "text/JsonText.h"

namespace {

// The value goes in as it stands, so it must already be JSON: plain text has to pass through
// JsonString first. The name is not escaped either, which is enough for the literal names used
// here.
std::string Field(const char* name, const std::string& json) {
  return std::string("\"") + name + "\": " + json;
}

std::string Field(const char* name, int32_t value) {
  return Field(name, std::to_string(value));
}

std::string Field(const char* name, double value) {
  return Field(name, JsonNumber(value));
}

// The length test tells whether a member is already in: only the opening brace makes a length of
// 1, so the first member gets no comma. An empty list gives "{}".
std::string Object(std::initializer_list<std::string> fields) {
  std::string json = "{";
  for (const std::string& field : fields) {
    if (json.size() > 1) json += ", ";
    json += field;
  }
  return json + "}";
}

std::string Numbers(const std::vector<double>& values) {
  return JsonArray(values, [](double value) { return JsonNumber(value); });
}

std::string Integers(const std::vector<int32_t>& values) {
  return JsonArray(values, [](int32_t value) { return std::to_string(value); });
}

// Output names do not always match the members: a fact's Fact becomes "phrase", FactActivity
// "phrase_activity" and Factor "f". The members come out in the order of the list.
std::string RulePartJson(const TExplanation::TRulePart& part) {
  return Object({Field("rule", part.Rule), Field("value", part.Value), Field("sum", part.Sum),
                 Field("weight_sum", part.WeightSum),
                 Field("direct", JsonArray(part.Direct,
                                           [](const TExplanation::TDirect& direct) {
                                             return Object({Field("leading", direct.Leading),
                                                            Field("activity", direct.Activity)});
                                           })),
                 Field("facts", JsonArray(part.Facts, [](const TExplanation::TThroughFact& fact) {
                         return Object({Field("phrase", fact.Fact),
                                        Field("phrase_activity", fact.FactActivity),
                                        Field("f", fact.Factor), Field("leading", fact.Leading),
                                        Field("activity", fact.Activity),
                                        Field("amount", fact.Amount)});
                       }))});
}

std::string ItemJson(const TExplanation::TItem& item) {
  // The cast through unsigned char keeps codes in 0..255. Where char is signed, the byte 0xE0
  // would otherwise be printed as -32 instead of 224.
  return Object({Field("code", static_cast<int32_t>(static_cast<unsigned char>(item.Code))),
                 Field("symbol", JsonString(std::string(1, item.Code))),
                 Field("weight", item.Weight), Field("phrase", item.Phrase),
                 Field("entry", item.Position),
                 Field("rules", JsonArray(item.Rules, RulePartJson))});
}

// One matrix of the alignment, row by row, of Cell(record).
template <class TCell>
std::string AlignmentMatrix(const TExplanation::TAlignment& alignment, TCell cell) {
  // With 2 rows and 2 columns this gives "[[a, b], [c, d]]"; no rows give "[]", and rows without
  // columns give "[]" for each row.
  std::string json = "[";
  for (int32_t row = 0; row < alignment.Rows; ++row) {
    json += row > 0 ? ", [" : "[";
    for (int32_t column = 0; column < alignment.Columns; ++column) {
      if (column > 0) json += ", ";
      json += cell(alignment.Record(row, column));
    }
    json += "]";
  }
  return json + "]";
}

// Takes the flag as a pointer to member, so one function serves all the boolean matrices. Flags
// are written as 1 and 0, not as true and false.
std::string FlagMatrix(const TExplanation::TAlignment& alignment, bool TEntryRelation::*flag) {
  return AlignmentMatrix(alignment,
                         [flag](const TEntryRelation& record) { return record.*flag ? "1" : "0"; });
}

}  // namespace

namespace {

// The rule's text is looked up by using its phrase number as an index into the explanation's
// phrases. The index is not checked, so it must lie within that list.
std::string RuleJson(const TExplanation& explanation, const TExplanation::TRule& rule) {
  return Object(
      {Field("rule", rule.Phrase),
       Field("text", JsonString(explanation.Phrases[static_cast<size_t>(rule.Phrase)].Text)),
       Field("presence", Numbers(rule.Presence)), Field("activity", Numbers(rule.Activity)),
       Field("leading", Integers(rule.Leading)),
       Field("phrase_activity", Numbers(rule.PhraseActivity))});
}

// Carries no number of its own: a phrase is identified by its place in the "phrases" array,
// counted from 0, which is what a rule's "rule" value refers to.
std::string PhraseJson(const TExplanation::TPhrase& phrase) {
  return Object({Field("text", JsonString(phrase.Text)), Field("grade", phrase.Grade)});
}

// The phrase number comes from the caller. All the matrices are made from the same records with
// the same dimensions, so one row and column pair addresses one record in each of them.
std::string AlignmentJson(int32_t phrase, const TExplanation::TAlignment& alignment) {
  return Object(
      {Field("phrase", phrase),
       Field("weight", AlignmentMatrix(
                           alignment,
                           [](const TEntryRelation& record) { return JsonNumber(record.Weight); })),
       Field("primary", FlagMatrix(alignment, &TEntryRelation::IsPrimary)),
       Field("in_primary_cross", FlagMatrix(alignment, &TEntryRelation::InPrimaryCross)),
       Field("linked", FlagMatrix(alignment, &TEntryRelation::IsLinked)),
       Field("tail", FlagMatrix(alignment, &TEntryRelation::IsTail)),
       Field("top_letter_pair", FlagMatrix(alignment, &TEntryRelation::IsTopLetterPair))});
}

// Gives the pieces of one line to Write until it fails or the break request is raised.
class TPieceWriter {
 public:
  TPieceWriter(const std::function<bool(const std::string&)>& write,
               const TBreakRequest* breakRequest)
      : FWrite(write), FBreakRequest(breakRequest) {}

  // Writes Piece unless writing has stopped; whether it goes on.
  bool Write(const std::string& piece) {
    // The order matters: once stopped, the callback is not called again, and a raised break
    // request is seen before the piece is given out. The stop is permanent, even if the break
    // request were lowered later.
    if (FStopped || (FBreakRequest && FBreakRequest->IsRaised()) || !FWrite(piece)) FStopped = true;
    return !FStopped;
  }
  // Writes Prefix, which opens an array, then each of Values made into a piece by Element, then
  // the array's end; whether it goes on.
  template <class TValues, class TElement>
  bool WriteArray(const char* prefix, const TValues& values, TElement element) {
    if (!Write(prefix)) return false;
    bool first = true;
    for (const auto& value : values) {
      // The separator travels in the same piece as its element, so the callback receives ", {...}"
      // from the second element on. The element is built before Write looks at the stop state, so
      // a break raised meanwhile costs one element that is then dropped.
      if (!Write((first ? "" : ", ") + element(value))) return false;
      first = false;
    }
    return Write("]");
  }

 private:
  // Only a reference is kept, so the callback must outlive the writer.
  const std::function<bool(const std::string&)>& FWrite;
  const TBreakRequest* FBreakRequest;
  bool FStopped = false;
};

}  // namespace

bool WriteExplanationJson(const TExplanation& explanation,
                          const std::function<bool(const std::string& piece)>& write,
                          const TBreakRequest* breakRequest) {
  TPieceWriter writer(write, breakRequest);
  // Numbers the alignments from 0 in their order. This relies on WriteArray calling the element
  // function exactly once per value, front to back.
  int32_t phrase = 0;
  // The first false ends the chain, and what was already given out stays an incomplete object.
  // True therefore means that the closing brace was accepted too.
  return writer.Write("{" + Field("question", JsonString(explanation.Question))) &&
         writer.WriteArray(", \"items\": [", explanation.Items, ItemJson) &&
         writer.WriteArray(
             ", \"rules\": [", explanation.Rules,
             [&](const TExplanation::TRule& rule) { return RuleJson(explanation, rule); }) &&
         writer.WriteArray(", \"phrases\": [", explanation.Phrases, PhraseJson) &&
         writer.WriteArray(", \"alignments\": [", explanation.Alignments,
                           [&](const TExplanation::TAlignment& alignment) {
                             return AlignmentJson(phrase++, alignment);
                           }) &&
         writer.Write("}");
}
