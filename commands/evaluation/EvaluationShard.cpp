/*
 * Writes the measures of one slice of an evaluation as a JSON shard, and merges a full set of
 * shards into the measures of a single run. ShardJson writes the settings, the hash from
 * EvaluationIdentity and every mark. MergeShards reads each text with TShardReader, demands equal
 * headers and each shard index once, then rebuilds the plan from the header and has
 * CheckHoldsItsSlice compare the measured work with the dealt work. Only after these checks are
 * the slices joined, step by step and in the order of their indexes.
 */
#include "commands/evaluation/EvaluationShard.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <map>

#include "commands/PhraseCommands.h"
#include "commands/evaluation/EvaluationPlan.h"
#include "text/Encoding.h"
#include "text/JsonText.h"

namespace {

std::string WholesJson(const std::vector<int64_t>& numbers) {
  return JsonArray(numbers, [](int64_t number) { return std::to_string(number); });
}

// Appends Text to Bytes so that no two sequences of texts give the same bytes.
void AddField(QByteArray& bytes, const std::string& text) {
  // The length in front keeps the borders between texts: "ab", "c" becomes 2:ab1:c and "a", "bc"
  // becomes 1:a2:bc, where bare texts would both give abc.
  bytes += QByteArray::number(static_cast<qulonglong>(text.size()));
  bytes += ':';
  bytes += QByteArray::fromStdString(text);
}

std::string TextsJson(const std::vector<std::string>& texts) {
  return JsonArray(texts, [](const std::string& text) { return JsonString(text); });
}

std::string FlagJson(bool flag) {
  // Flag reads these back as whole numbers from 0 to 1, so true or false in their place would be
  // refused.
  return flag ? "1" : "0";
}

// Phrase 4 at place 7, with one model at rank 2 and another whose forecast was empty, gives [4, 7,
// [2, 0, 0], [null, 0, 1]]. ReadStep relies on this layout: two leading numbers, then one mark per
// model in the order of the models.
std::string PositionJson(const TMeasuredPosition& position) {
  std::string json =
      "[" + std::to_string(position.Phrase) + ", " + std::to_string(position.Position);
  for (const TPositionMark& mark : position.Models)
    json += ", [" + (mark.Rank == 0 ? std::string("null") : std::to_string(mark.Rank)) + ", " +
            FlagJson(mark.Tied) + ", " + FlagJson(mark.Empty) + "]";
  return json + "]";
}

// The number of continued symbols is not written, since ReadStep derives it from the phrase's
// length and the split. Phrase 3, recalled with 5 agreeing symbols by the one model, gives [3, [1,
// 5]].
std::string ContinuationJson(const TMeasuredContinuation& continuation) {
  std::string json = "[" + std::to_string(continuation.Phrase);
  for (const TContinuationMark& mark : continuation.Models)
    json += ", [" + FlagJson(mark.Recalled) + ", " + std::to_string(mark.Agreeing) + "]";
  return json + "]";
}

// The planned counts are left out: MergeShards takes them from the plan it rebuilds, as a slice
// cannot tell the counts of the whole.
std::string StepJson(const TStepMeasures& step) {
  return TJsonObject()
      .Add("step", std::to_string(step.Step))
      .Add("test_set", std::to_string(step.TestSet))
      .Add("training", std::to_string(step.TrainingPhrases))
      .Add("complete", JsonBool(step.Complete))
      .Add("build_seconds", JsonNumber(step.Cost.BuildSeconds))
      .Add("seconds", JsonNumber(step.Cost.Seconds))
      .Add("peak_memory", std::to_string(step.Cost.PeakMemory))
      .Add("positions", JsonArray(step.Positions, PositionJson))
      .Add("continuations", JsonArray(step.Continuations, ContinuationJson))
      .Text();
}

// ---------------------------------------------------------------------------------------------
// Reading a shard

// What a shard's header says of the evaluation, and what its slice measured.
struct TReadShard {
  std::string Name;
  TShard Shard;
  QJsonObject Header;  // every member but "shard" and "measures": the same in every shard
  TPlanSettings Plan;  // what the header says of the plan
  // Read fills the steps, split, top, models and step measures; the test sets and the sampled flag
  // keep their defaults until MergeShards takes them from the plan.
  TEvaluationMeasures Measures;
  int64_t TrainingPhrases = 0;
};

// Checks and converts one shard: the constructor parses the text, Read takes it apart. Every
// refusal goes through Fail, which throws a TShardError that starts with the shard's name, so a
// caller with many shards knows which one is at fault.
class TShardReader {
 public:
  explicit TShardReader(const TShardText& text) : FName(text.Name) {
    if (text.Json.find_first_not_of(" \t\r\n") == std::string::npos)
      Fail("empty, not a shard (did its run end before it printed its shard?)");
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(text.Json), &error);
    // An error at or after the last byte is taken for a text cut short. For a text of 100 bytes,
    // offset 99 is reported as an early end and offset 40 as broken at byte 40.
    if (error.error != QJsonParseError::NoError)
      Fail("not a whole shard: its JSON " +
           std::string(error.offset >= static_cast<int>(text.Json.size()) - 1
                           ? "ends early (was its run ended before it finished?)"
                           : "is broken at byte " + std::to_string(error.offset)) +
           ": " + error.errorString().toStdString());
    if (!document.isObject()) Fail("not a shard: not a JSON object");
    FObject = document.object();
  }

  TReadShard Read() {
    if (FObject.value("format").toString().toStdString() != kShardFormat)
      Fail(std::string("not an evaluation shard: its \"format\" is not \"") + kShardFormat + "\"");
    // The version is settled before any other member is looked at, so that a shard of another
    // version is refused for its version and not for some member it lacks. The lower bound is the
    // least int64_t so that every whole number reaches the message below.
    const int64_t version = Whole(FObject, "version", std::numeric_limits<int64_t>::min());
    if (version != kShardVersion)
      Fail("a shard of the format's version " + std::to_string(version) +
           "; this program merges version " + std::to_string(kShardVersion) + " only");
    TReadShard shard;
    shard.Name = FName;
    shard.Shard.Count = static_cast<int32_t>(Whole(FObject, "shards", 1, kMaxInt));
    // The count must be read first because it bounds the index: of 4 shards, only 1 to 4 pass.
    // MergeShards relies on this range when it looks for a missing shard.
    shard.Shard.Index = static_cast<int32_t>(Whole(FObject, "shard", 1, shard.Shard.Count));
    if (!Member(FObject, "complete").isBool()) Invalid("\"complete\" is not true or false");
    if (!FObject.value("complete").toBool())
      Fail("an incomplete shard: its run was broken off before its end; run shard " +
           std::to_string(shard.Shard.Index) + "/" + std::to_string(shard.Shard.Count) + " again");
    // Whatever remains here is compared by Difference, unknown members included. A member added to
    // ShardJson must therefore be equal in all slices of one evaluation, or be removed here as
    // well.
    shard.Header = FObject;
    shard.Header.remove("shard");
    shard.Header.remove("measures");

    TEvaluationMeasures& measures = shard.Measures;
    TPlanSettings& plan = shard.Plan;
    shard.TrainingPhrases = Whole(FObject, "training", 0);
    measures.Top = static_cast<int32_t>(Whole(FObject, "top", 1, kMaxInt));
    const QJsonValue split = Member(FObject, "split");
    // For "half" the default split stays as it is. Anything else must be a whole number, so
    // another string is refused by Whole.
    if (split.toString() != "half")
      measures.Split = {.Half = false,
                        .Symbols = static_cast<int32_t>(Whole(FObject, "split", 0, kMaxInt))};
    plan.Split = measures.Split;
    // No step can train on more phrases than there are, which is why the training count is read
    // before the sizes.
    for (const QJsonValue size : Array(FObject, "sizes"))
      plan.Sizes.push_back(WholeValue(size, "a step's size", 0, shard.TrainingPhrases));
    if (plan.Sizes.empty()) Invalid("\"sizes\" is empty");
    measures.Steps = static_cast<int32_t>(plan.Sizes.size());
    for (const QJsonValue model : Array(FObject, "models")) {
      if (!model.isString()) Invalid("a model's name is not a string");
      measures.Models.push_back(model.toString().toStdString());
    }
    if (measures.Models.empty()) Invalid("\"models\" is empty");
    for (const QJsonValue set : Array(FObject, "test_sets")) plan.TestSets.push_back(ReadSet(set));
    if (plan.TestSets.empty()) Invalid("\"test_sets\" is empty");
    const QJsonValue sample = Member(FObject, "sample");
    // A null means that no sample was asked for and leaves plan.Sample alone; ShardJson writes it
    // in that case.
    if (!sample.isNull()) plan.Sample = WholeValue(sample, "\"sample\"", 1);
    plan.Seed = static_cast<uint64_t>(Whole(FObject, "seed", 0, kMaxSeed));
    plan.Continuations = ReadContinuations(Member(FObject, "continuations"));
    // The steps come last because ReadStep checks them against the number of steps, the models,
    // the split, the test sets and the training count read above.
    for (const QJsonValue step : Array(FObject, "measures")) {
      if (!step.isObject()) Invalid("a step's measures are not an object");
      measures.StepMeasures.push_back(ReadStep(step.toObject(), shard));
    }
    return shard;
  }

 private:
  // Values that end up in an int32_t are bounded by this before the cast, so the cast cannot
  // change them.
  static constexpr int64_t kMaxInt = std::numeric_limits<int32_t>::max();
  static constexpr auto kMaxSeed = static_cast<int64_t>(kMaxEvaluationSeed);

  [[noreturn]] void Fail(const std::string& why) const { throw TShardError(FName + ": " + why); }
  [[noreturn]] void Invalid(const std::string& why) const { Fail("not a valid shard: " + why); }

  // Only an absent member is refused here. A null passes, which "sample" needs, and the caller
  // judges the type.
  QJsonValue Member(const QJsonObject& object, const char* key) const {
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) Invalid(std::string("\"") + key + "\" is missing");
    return value;
  }
  QJsonArray Array(const QJsonObject& object, const char* key) const {
    const QJsonValue value = Member(object, key);
    if (!value.isArray()) Invalid(std::string("\"") + key + "\" is not an array");
    return value.toArray();
  }
  int64_t WholeValue(const QJsonValue& value, const std::string& what, int64_t least,
                     int64_t most = std::numeric_limits<int64_t>::max()) const {
    // Not a whole number within the range of qint64: 0, which differs from the number.
    const qint64 whole = value.toInteger();
    // The type has to be tested too: a string would give 0 on both sides of the comparison and
    // pass as the number 0. A value of 2.5 gives a whole of 0, which is not 2.5, and is refused.
    if (!value.isDouble() || static_cast<double>(whole) != value.toDouble() || whole < least ||
        whole > most)
      Invalid(
          what + " is not a whole number from " + std::to_string(least) +
          (most == std::numeric_limits<int64_t>::max() ? " on" : " to " + std::to_string(most)));
    return whole;
  }
  int64_t Whole(const QJsonObject& object, const char* key, int64_t least,
                int64_t most = std::numeric_limits<int64_t>::max()) const {
    return WholeValue(Member(object, key), std::string("\"") + key + "\"", least, most);
  }
  bool Flag(const QJsonValue& value, const char* what) const {
    return WholeValue(value, what, 0, 1) == 1;
  }

  // The entry's array of one model's marks: Count numbers after the entry's own Leading ones.
  QJsonArray ModelsOf(const QJsonValue& entry, qsizetype leading, size_t models,
                      const char* what) const {
    // With two models a position must have 2 + 2 = 4 elements and a continuation 1 + 2 = 3. After
    // this check ReadStep may index the leading numbers and take all the rest as marks.
    const QJsonArray array = entry.toArray();
    if (!entry.isArray() || array.size() != leading + static_cast<qsizetype>(models))
      Invalid(std::string(what) + " does not hold a mark for each model");
    return array;
  }

  TTestSetLengths ReadSet(const QJsonValue& value) const {
    if (!value.isObject()) Invalid("a test set is not an object");
    const QJsonObject object = value.toObject();
    const QJsonValue name = Member(object, "name");
    // JSON holds the name as Unicode while the program keeps it in Windows-1251, so a name with a
    // character outside that set is refused.
    const std::optional<std::string> text = ToCp1251(name.toString());
    if (!name.isString() || !text) Invalid("a test set's name is not a string of Windows-1251");
    TTestSetLengths set{.Name = *text, .Lengths = {}};
    for (const QJsonValue length : Array(object, "lengths"))
      set.Lengths.push_back(WholeValue(length, "a length", 0, kMaxInt));
    // Without a phrase, the range allowed for phrase numbers in ReadStep would run from 0 to -1. A
    // phrase of length 0 is accepted.
    if (set.Lengths.empty()) Invalid("a test set holds no phrase");
    return set;
  }

  TContinuationChoice ReadContinuations(const QJsonValue& value) const {
    const std::optional<TContinuationChoice> choice =
        ContinuationChoiceNamed(value.toString().toStdString());
    if (!choice) Invalid("\"continuations\" is not \"sample\", \"all\" or \"none\"");
    return *choice;
  }

  double Seconds(const QJsonObject& object, const char* key) const {
    const QJsonValue value = Member(object, key);
    if (!value.isDouble() || value.toDouble() < 0.0)
      Invalid(std::string("\"") + key + "\" is not a number of seconds");
    return value.toDouble();
  }

  // Checks the form and the ranges of one entry of "measures". Whether the entry stands in its
  // proper place and holds the work dealt to the slice is left to CheckHoldsItsSlice, which needs
  // the plan.
  TStepMeasures ReadStep(const QJsonObject& object, const TReadShard& shard) const {
    const TEvaluationMeasures& measures = shard.Measures;
    const size_t models = measures.Models.size();
    TStepMeasures step;
    step.Step = static_cast<int32_t>(Whole(object, "step", 1, measures.Steps));
    step.TestSet = static_cast<int32_t>(
        Whole(object, "test_set", 0, static_cast<int64_t>(shard.Plan.TestSets.size()) - 1));
    const std::vector<int64_t>& lengths =
        shard.Plan.TestSets[static_cast<size_t>(step.TestSet)].Lengths;
    // The upper bound matters beyond the message: the phrase number is used below as an index into
    // the lengths.
    const auto phraseOf = [&](const QJsonValue& value) {
      return WholeValue(value, "a phrase", 0, static_cast<int64_t>(lengths.size()) - 1);
    };
    step.TrainingPhrases = Whole(object, "training", 0, shard.TrainingPhrases);
    if (!Member(object, "complete").isBool()) Invalid("a step's \"complete\" is not true or false");
    step.Complete = object.value("complete").toBool();
    step.Cost = {.BuildSeconds = Seconds(object, "build_seconds"),
                 .Seconds = Seconds(object, "seconds"),
                 .PeakMemory = static_cast<uint64_t>(Whole(object, "peak_memory", 0))};
    for (const QJsonValue entry : Array(object, "positions")) {
      const QJsonArray array = ModelsOf(entry, 2, models, "a position");
      TMeasuredPosition& position = step.Positions.emplace_back();
      position.Phrase = phraseOf(array[0]);
      // There is no upper bound here; a place the plan did not deal is found later, when
      // CheckHoldsItsSlice compares the work.
      position.Position = WholeValue(array[1], "a position", 0);
      for (qsizetype m = 2; m < array.size(); ++m) {
        const QJsonArray mark = array[m].toArray();
        if (mark.size() != 3) Invalid("a position's mark is not [rank, tied, empty]");
        // Null becomes rank 0, the mark of a symbol not in the forecast. A written 0 is refused,
        // so that case has a single spelling.
        position.Models.push_back({.Rank = mark[0].isNull() ? 0
                                                            : static_cast<int32_t>(WholeValue(
                                                                  mark[0], "a rank", 1, kMaxInt)),
                                   .Tied = Flag(mark[1], "a tied flag"),
                                   .Empty = Flag(mark[2], "an empty flag")});
      }
    }
    for (const QJsonValue entry : Array(object, "continuations")) {
      const QJsonArray array = ModelsOf(entry, 1, models, "a continuation");
      TMeasuredContinuation& continuation = step.Continuations.emplace_back();
      continuation.Phrase = phraseOf(array[0]);
      const int64_t length = lengths[static_cast<size_t>(continuation.Phrase)];
      // A phrase of 7 symbols split at half has its point at 3 and leaves 4 to continue. This must
      // be set before the marks are read, as it is the most that a model's agreeing count may be.
      continuation.Symbols =
          length - static_cast<int64_t>(measures.Split.PointIn(static_cast<size_t>(length)));
      for (qsizetype m = 1; m < array.size(); ++m) {
        const QJsonArray mark = array[m].toArray();
        if (mark.size() != 2) Invalid("a continuation's mark is not [recalled, agreeing]");
        continuation.Models.push_back(
            {.Recalled = Flag(mark[0], "a recalled flag"),
             .Agreeing = WholeValue(mark[1], "an agreeing count", 0, continuation.Symbols)});
      }
    }
    return step;
  }

  std::string FName;
  QJsonObject FObject;
};

// How two headers differ, for a message: the first setting that differs, else the inputs; empty
// when they are the same.
std::string Difference(const QJsonObject& a, const QJsonObject& b) {
  // Keys of both headers are taken, so a member that only one of them has counts as a difference.
  // They are sorted to make the message predictable: when both "top" and "seed" differ, "seed" is
  // named. The "inputs" hash waits until the end because it covers settings too and would hide
  // which one differs.
  QStringList keys = a.keys() + b.keys();
  keys.sort();
  for (const QString& key : keys)
    if (key != "inputs" && a.value(key) != b.value(key))
      return "its \"" + key.toStdString() + "\" differs";
  if (a.value("inputs") != b.value("inputs"))
    return "its training phrases, their grades or its test phrases differ";
  return {};
}

// The work of a slice in a step on a test set: its positions (phrase, position) and its
// continuations' phrases, in order.
struct TSliceWork {
  std::vector<std::pair<int64_t, int64_t>> Positions;
  std::vector<int64_t> Continuations;
  bool operator==(const TSliceWork&) const = default;
};

// Per step and test set (step by step), the work that Shard's slice of Plan is dealt.
std::vector<TSliceWork> PlannedWork(const TEvaluationPlan& plan, const TShard& shard) {
  // The result is one flat list in which step s (from 0) and test set t have the place s * sets +
  // t: with 3 test sets, the second step's set 1 is at 4. CheckHoldsItsSlice walks the measures by
  // the same numbering. A set with no work in a step still has its empty entry, and so must the
  // shard.
  std::vector<TSliceWork> planned;
  for (const std::vector<size_t>& step : SliceWork(plan, shard)) {
    const size_t first = planned.size();
    planned.resize(first + plan.TestSets.size());
    for (const size_t piece : step) {
      const TPhraseWork& work = plan.Work[piece];
      TSliceWork& slice = planned[first + static_cast<size_t>(work.TestSet)];
      for (const int64_t position : work.Positions)
        slice.Positions.emplace_back(work.Phrase, position);
      if (work.Continuation) slice.Continuations.push_back(work.Phrase);
    }
  }
  return planned;
}

// Sorting makes the order of entries within a shard irrelevant, while duplicates stay, so a
// position measured twice does not match a plan that deals it once. PlannedWork does not sort its
// lists, so the comparison counts on the plan dealing work in ascending order.
TSliceWork MeasuredWork(const TStepMeasures& step) {
  TSliceWork work;
  for (const TMeasuredPosition& position : step.Positions)
    work.Positions.emplace_back(position.Phrase, position.Position);
  for (const TMeasuredContinuation& continuation : step.Continuations)
    work.Continuations.push_back(continuation.Phrase);
  std::sort(work.Positions.begin(), work.Positions.end());
  std::sort(work.Continuations.begin(), work.Continuations.end());
  return work;
}

// Throws unless Shard holds every step on every test set, each whole, with exactly the work dealt
// to its slice of Plan.
void CheckHoldsItsSlice(const TReadShard& shard, const TEvaluationPlan& plan) {
  const TEvaluationMeasures& measures = shard.Measures;
  const std::string slice =
      "shard " + std::to_string(shard.Shard.Index) + "/" + std::to_string(shard.Shard.Count);
  const auto fail = [&](const std::string& why) {
    throw TShardError(shard.Name + ": does not hold the work of " + slice + ": " + why);
  };
  const size_t sets = plan.TestSets.size();
  // This count is checked first because the loop below indexes the plan by it, and MergeShards
  // later indexes every shard's step measures without a check of its own. Three sizes and two test
  // sets need 6 entries.
  if (measures.StepMeasures.size() != plan.Sizes.size() * sets)
    fail("it holds " + std::to_string(measures.StepMeasures.size()) + " steps' measures of " +
         std::to_string(plan.Sizes.size() * sets) + " (" + std::to_string(plan.Sizes.size()) +
         " steps, " + std::to_string(sets) + " test sets)");
  const std::vector<TSliceWork> planned = PlannedWork(plan, shard.Shard);
  for (size_t i = 0; i < measures.StepMeasures.size(); ++i) {
    const TStepMeasures& step = measures.StepMeasures[i];
    // Entries run through all test sets of a step before the next step: with 2 test sets, entry 5
    // is step 3 on set 1.
    const size_t s = i / sets;
    const std::string name = "step " + std::to_string(s + 1) + " on the test set " +
                             FromCp1251(plan.TestSets[i % sets].Name).toStdString();
    if (step.Step != static_cast<int32_t>(s + 1) ||
        step.TestSet != static_cast<int32_t>(i % sets) || step.TrainingPhrases != plan.Sizes[s] ||
        !step.Complete)
      fail(name + " is not there whole");
    if (MeasuredWork(step) != planned[i]) fail(name + " holds other positions or continuations");
  }
}

}  // namespace

// Hashes the phrases and settings in a fixed order, each list preceded by its size so that its end
// is unambiguous. Any change to the fields, their wording or their order changes the result, and
// shards written before and after it no longer merge. The names of the test sets are not hashed;
// the header carries them and Difference compares them there.
std::string EvaluationIdentity(const TEvaluationSettings& settings) {
  QByteArray bytes("sentoria evaluation 2\n");
  AddField(bytes, "training " + std::to_string(settings.Training.size()));
  for (const TGradedPhrase& phrase : TrainingPhrases(settings)) {
    AddField(bytes, std::to_string(phrase.Grade));
    AddField(bytes, phrase.Text);
  }
  AddField(bytes, "test sets " + std::to_string(settings.TestSets.size()));
  for (const TTestSet& set : settings.TestSets) {
    AddField(bytes, "test " + std::to_string(set.Phrases.size()));
    // Only the Text that SplitGrade gives goes in, the same part whose size ShardJson writes as
    // the phrase's length.
    for (const std::string& typed : set.Phrases) AddField(bytes, SplitGrade(typed).Text);
  }
  AddField(bytes, "split " + SplitJson(settings.Split));
  AddField(bytes, "top " + std::to_string(settings.Top));
  AddField(bytes, "sizes " + WholesJson(CurveSizes(settings)));
  AddField(bytes, "sample " + (settings.Sample ? std::to_string(*settings.Sample) : "none") +
                      " seed " + std::to_string(settings.Seed));
  AddField(bytes, std::string("continuations ") + ContinuationChoiceName(settings.Continuations));
  AddField(bytes, "baselines " + std::to_string(settings.Baselines.size()));
  for (const std::string& name : settings.Baselines) AddField(bytes, name);
  AddField(bytes, std::string("summation ") + SummationName(settings.Forecast.Summation) +
                      " from " + std::to_string(settings.Forecast.GroupedFrom));
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

std::string ShardJson(const TEvaluationSettings& settings, const TShard& shard,
                      const TEvaluationMeasures& measures) {
  // The lengths stand in for the phrases: together with the other settings they are enough for
  // MergeShards to rebuild the plan without the test files.
  const std::string sets = JsonArray(settings.TestSets, [](const TTestSet& set) {
    std::vector<int64_t> lengths;
    for (const std::string& typed : set.Phrases)
      lengths.push_back(static_cast<int64_t>(SplitGrade(typed).Text.size()));
    return TJsonObject()
        .Add("name", JsonString(set.Name))
        .Add("lengths", WholesJson(lengths))
        .Text();
  });
  // Looking at the entries alone would not do, because a run may end between two entries that are
  // each complete, and all_of is true for an empty list. Hence the count: 4 steps on 2 test sets
  // must have left 8 entries. TShardReader refuses a shard where this is false.
  const bool complete = !measures.Interrupted &&
                        measures.StepMeasures.size() ==
                            static_cast<size_t>(measures.Steps) * measures.TestSets.size() &&
                        std::all_of(measures.StepMeasures.begin(), measures.StepMeasures.end(),
                                    [](const TStepMeasures& step) { return step.Complete; });
  return TJsonObject()
      .Add("format", JsonString(kShardFormat))
      .Add("version", std::to_string(kShardVersion))
      .Add("shard", std::to_string(shard.Index))
      .Add("shards", std::to_string(shard.Count))
      .Add("inputs", JsonString(EvaluationIdentity(settings)))
      .Add("training", std::to_string(settings.Training.size()))
      .Add("split", SplitJson(settings.Split))
      .Add("top", std::to_string(settings.Top))
      .Add("sizes", WholesJson(CurveSizes(settings)))
      .Add("models", TextsJson(measures.Models))
      .Add("summation", JsonString(SummationName(settings.Forecast.Summation)))
      .Add("test_sets", sets)
      .Add("sample", settings.Sample ? std::to_string(*settings.Sample) : std::string("null"))
      .Add("seed", std::to_string(settings.Seed))
      .Add("continuations", JsonString(ContinuationChoiceName(settings.Continuations)))
      .Add("complete", JsonBool(complete))
      .Add("measures", JsonArray(measures.StepMeasures, StepJson))
      .Text();
}

TEvaluationMeasures MergeShards(const std::vector<TShardText>& texts) {
  if (texts.empty()) throw TShardError("no shard to merge");
  std::vector<TReadShard> shards;
  // All texts are read before anything is compared, since byIndex below points into this vector
  // and a later push_back could move its elements.
  for (const TShardText& text : texts) shards.push_back(TShardReader(text).Read());

  const TReadShard& first = shards.front();
  const int32_t count = first.Shard.Count;
  std::map<int32_t, const TReadShard*> byIndex;
  for (const TReadShard& shard : shards) {
    // The number of shards is part of the header, so equal headers also mean that the first
    // shard's count holds for all.
    const std::string difference = Difference(first.Header, shard.Header);
    if (!difference.empty())
      throw TShardError(shard.Name + ": a shard of other inputs or settings than " + first.Name +
                        " (" + difference + ")");
    const auto [slot, added] = byIndex.emplace(shard.Shard.Index, &shard);
    if (!added)
      throw TShardError(shard.Name + ": shard " + std::to_string(shard.Shard.Index) + "/" +
                        std::to_string(count) + " is given twice (" + slot->second->Name +
                        " holds it too)");
  }
  // Indexes are distinct and lie from 1 to the count, so while there are fewer of them than the
  // count, some k in that range is missing and the loop ends by throwing. Given 1, 2 and 4 of 4,
  // it stops at 3. With a full set the body does not run.
  for (int32_t k = 1; std::ssize(byIndex) < count; ++k) {
    if (byIndex.contains(k)) continue;
    std::string given;
    for (const auto& [index, shard] : byIndex)
      given += (given.empty() ? "" : ", ") + std::to_string(index);
    throw TShardError("shard " + std::to_string(k) + "/" + std::to_string(count) +
                      " is missing: the shards given are " + given);
  }

  // The first header can speak for every shard because Difference found them equal. Every shard is
  // checked against the plan before any is merged.
  const TEvaluationPlan plan = PlanEvaluation(first.Plan);
  for (const TReadShard& shard : shards) CheckHoldsItsSlice(shard, plan);

  // The copy brings the steps, split, top and models; the first shard's own step measures are
  // dropped below, as the loop adds them again with the others.
  TEvaluationMeasures merged = first.Measures;
  merged.TestSets = plan.TestSets;
  merged.Sampled = plan.Sampled;
  merged.StepMeasures.clear();
  // These figures are per test set and serve every step alike, since each step measures the same
  // positions and continuations.
  const TPlanFigures figures = PlanFigures(plan, TShard{});
  const size_t sets = plan.TestSets.size();
  for (size_t i = 0; i < plan.Sizes.size() * sets; ++i) {
    TStepMeasures& step = merged.StepMeasures.emplace_back();
    step.Step = static_cast<int32_t>(i / sets + 1);
    step.TestSet = static_cast<int32_t>(i % sets);
    step.TrainingPhrases = plan.Sizes[i / sets];
    step.Complete = true;
    step.PlannedPositions = figures.SetPositions[i % sets];
    step.PlannedContinuations = figures.SetContinuations[i % sets];
    // The map yields the shards by index, so the sums of seconds come out the same in whatever
    // order the texts were given. The joined positions are not in phrase order; ScoreStep sorts
    // them.
    for (const auto& [index, shard] : byIndex) {
      const TStepMeasures& part = shard->Measures.StepMeasures[i];
      step.Positions.insert(step.Positions.end(), part.Positions.begin(), part.Positions.end());
      step.Continuations.insert(step.Continuations.end(), part.Continuations.begin(),
                                part.Continuations.end());
      // Times add up over the shards, while the peak is the largest of any one process: 10 and 12
      // seconds make 22, but peaks of 300 and 500 bytes make 500. An unknown peak of 0 gives way
      // to any known one.
      step.Cost.BuildSeconds += part.Cost.BuildSeconds;
      step.Cost.Seconds += part.Cost.Seconds;
      step.Cost.PeakMemory = std::max(step.Cost.PeakMemory, part.Cost.PeakMemory);
    }
  }
  return merged;
}
