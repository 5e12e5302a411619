// The compiled part of the Python package `sentoria` (sentoria._core, whose names the package
// gives as its own): a phrase database with the commands of the console, whose results are the
// console's JSON objects as Python objects.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/RulePattern.h"
#include "commands/dbfile/DbFile.h"
#include "commands/evaluation/EvaluationOutput.h"
#include "commands/evaluation/EvaluationShard.h"
#include "commands/questionnaire/Questionnaire.h"
#include "core/BrainCore_u.h"
#include "core/spread/Summation.h"
#include "python/Database.h"
#include "text/Encoding.h"
#include "text/TextLines.h"
#include "util/ThreadCount.h"
#include "util/Utf8.h"

namespace py = pybind11;

namespace {

// How often a waiting call looks for a signal (Ctrl+C).
constexpr std::chrono::milliseconds kSignalPoll{50};

// How a call's work ended: its result or its exception, and whether a signal's handler raised a
// Python exception meanwhile (Ctrl+C: KeyboardInterrupt), which is then pending.
template <class TResult>
struct TWatched {
  // Can be read once only: get() hands the result over, or rethrows the work's exception, and
  // leaves the future empty.
  std::future<TResult> Result;
  bool Signalled = false;
};

// Runs Work, which touches no Python object, on a thread of its own, while the calling thread
// waits without Python's lock and, every kSignalPoll with it, runs the handlers of the signals
// that arrived. When a handler raises (Ctrl+C), Break is raised, so that the work stops at its
// next check point and cleans up as after the window's break button, and the call waits for the
// work's end. Signals are seen on the main thread only, as everywhere in Python.
template <class TWork>
auto RunWatched(TBreakRequest& breakRequest, TWork work) -> TWatched<decltype(work())> {
  using TResult = decltype(work());
  // Cleared before the thread starts: a request left by an earlier broken call would stop this
  // work at its first check, and clearing later could wipe out a new one.
  breakRequest.Clear();
  std::packaged_task<TResult()> task(std::move(work));
  // The future must be taken here, before the task is moved into the thread.
  TWatched<TResult> watched{task.get_future()};
  {
    // Declared before the worker and so destroyed after it: the thread is joined while Python's
    // lock is still free, and the lock is taken back only then. The join also means that Work has
    // ended when this function returns, so Work may refer to objects the caller keeps alive.
    py::gil_scoped_release unlocked;
    std::jthread worker(std::move(task));
    // The wait ends as soon as the result is ready, so a short call does not last a whole
    // kSignalPoll.
    while (watched.Result.wait_for(kSignalPoll) != std::future_status::ready) {
      py::gil_scoped_acquire locked;
      // Nonzero means that a handler raised; its exception stays pending in this thread's Python
      // state while the lock is given up again. A handler that returns normally gives 0 and the
      // wait goes on.
      if (PyErr_CheckSignals() != 0) {
        watched.Signalled = true;
        breakRequest.Raise();
        // Leaves the polling for good: from here on the thread only waits for the join, and a
        // second Ctrl+C is not handled until the work has stopped.
        break;
      }
    }
  }
  return watched;
}

// RunWatched, raising the signal handler's exception (KeyboardInterrupt) once the work has ended,
// or else giving the work's result or raising its exception.
template <class TWork>
auto RunInterruptible(TBreakRequest& breakRequest, TWork work) -> decltype(work()) {
  TWatched watched = RunWatched(breakRequest, std::move(work));
  // Takes the pending exception over and throws it. The future is not read then, so a result that
  // was finished just in time, or an exception of the work, is dropped in favour of the signal's.
  if (watched.Signalled) throw py::error_already_set();
  return watched.Result.get();
}

// Raises the pending exception of a signal's handler (KeyboardInterrupt) with what Partial gives
// (what the work measured before it broke off; None when that fails) as its attribute `partial`.
[[noreturn]] void RaiseSignalWithPartial(const std::function<py::object()>& partial) {
  py::error_already_set signal;  // taken, so that Partial may call Python
  py::object measured = py::none();
  try {
    // Partial usually reads the work's future, which rethrows here if the work ended with an
    // exception; measured then stays None.
    measured = partial();
  } catch (const std::exception&) {
    // The work failed after the break: the exception of the signal goes on without it.
  }
  // Set on the exception object itself, so that Python code catching the KeyboardInterrupt finds
  // it there. It is set in every case, as None at least, and a handler need not ask whether the
  // attribute exists.
  signal.value().attr("partial") = measured;
  throw signal;
}

// Issues each of Warnings (UTF-8) as a Python warning (UserWarning); raises what a filter makes
// of one (an exception, with the filter "error").
void Warn(const std::vector<std::string>& warnings) {
  // Stops at the first warning that a filter turns into an exception; those after it are not
  // issued.
  for (const std::string& warning : warnings)
    if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
}

py::object JsonOf(const std::string& json) {
  // Python's own parser builds the objects, so numbers become int or float as the JSON text writes
  // them. An empty text is no JSON and raises ValueError.
  return py::module_::import("json").attr("loads")(py::str(json));
}

py::list JsonListOf(const std::vector<std::string>& lines) {
  py::list objects;
  // Every line is a JSON document by itself, so the lines are parsed one by one and not as one
  // text; no lines give an empty list.
  for (const std::string& line : lines) objects.append(JsonOf(line));
  return objects;
}

// Windows-1251 bytes as a Python string.
py::str StrOf(const std::string& bytes) {
  return py::str(FromCp1251(bytes).toStdString());
}

// The UTF-8 of Text (a str); raises ValueError naming a lone surrogate, which UTF-8 cannot hold.
std::string Utf8Of(const py::handle& text) {
  // The size is asked for because the text may hold NUL characters, at which a plain C string
  // would end. The buffer belongs to the str object, hence the copy.
  Py_ssize_t size = 0;
  if (const char* utf8 = PyUnicode_AsUTF8AndSize(text.ptr(), &size))
    return std::string(utf8, static_cast<size_t>(size));
  py::error_already_set failure;  // taken, so that the surrogate may be looked for
  // Encoded as they stand, so that the message shows the surrogate's bytes.
  const std::string passed = text.attr("encode")("utf-8", "surrogatepass").cast<std::string>();
  const Py_ssize_t length = PyUnicode_GetLength(text.ptr());
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 unit = PyUnicode_ReadChar(text.ptr(), i);
    // Surrogates fill U+D800 to U+DFFF, and a Python str holds one only when it is lone, since
    // characters beyond U+FFFF are single units there. The first one found is the one named in the
    // message.
    if (unit < 0xD800 || unit > 0xDFFF) continue;
    const std::string surrogate =
        py::str(text)[py::int_(i)].attr("encode")("utf-8", "surrogatepass").cast<std::string>();
    // Four hexadecimal digits and the final NUL take five bytes, since the unit is at most DFFF
    // here; U+D83D, for one, is written as D83D.
    char code[8];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(unit));
    throw py::value_error("'" + QuotedForMessage(passed) + "': the lone surrogate " +
                          QuotedForMessage(surrogate) + " (U+" + code + ") is not in Windows-1251");
  }
  // No surrogate was found, so the encoding failed for another reason, such as a lack of memory,
  // and that first exception is raised unchanged.
  throw failure;
}

// A text argument in Windows-1251: a str whose every character the code page holds, or bytes as
// they are.
std::string TextOf(const py::handle& text) {
  // Bytes are taken unread: whatever encoding they were in, they count as Windows-1251 from here
  // on, and no character can be refused.
  if (py::isinstance<py::bytes>(text)) return text.cast<std::string>();
  if (!py::isinstance<py::str>(text))
    throw py::type_error("a text is a str or bytes, not " +
                         py::str(py::type::handle_of(text).attr("__name__")).cast<std::string>());
  const std::string utf8 = Utf8Of(text);
  try {
    return Cp1251OfText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
  } catch (const TTextEncodingError& error) {
    // Caught here and not left to TranslateErrors, because only here is the whole text at hand to
    // be quoted in front of the reason.
    throw py::value_error("'" + QuotedForMessage(utf8) + "': " + error.what());
  }
}

// A file's path (str, bytes or os.PathLike) as the system names the file.
QString PathOf(const py::handle& path) {
  // os.fsencode takes the three kinds of path and raises TypeError for anything else, so the
  // argument's type needs no check here.
  const std::string bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  return FileNameFromNative(bytes);
}

bool IsPath(const py::handle& value) {
  // Bytes count as a path here, although TextOf takes them as a text. A test given as one str or
  // bytes is thus a file's name and is not walked through symbol by symbol.
  return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
         py::hasattr(value, "__fspath__");
}

TFileEncoding EncodingOf(const std::string& name) {
  // Only these exact spellings pass; Python's other names for the same encodings, such as 'utf8'
  // or 'UTF-8', are refused.
  if (name == "cp1251") return TFileEncoding::Cp1251;
  if (name == "utf-8") return TFileEncoding::Utf8;
  throw py::value_error("encoding needs cp1251 or utf-8, not '" + name + "'");
}

TSummation SummationOf(const std::string& name) {
  if (const std::optional<TSummation> summation = SummationNamed(name)) return *summation;
  throw py::value_error("summation needs exact or grouped, not '" + name + "'");
}

// The value of an int beyond which Python's number is too large to be any count: OverflowError
// with Message then (std::overflow_error, which pybind11 raises as such).
long long WholeNumberOf(const py::handle& number, const std::string& message) {
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // On overflow the call gives -1 without raising, so this must be asked first. Without overflow,
  // -1 is either the number itself or the mark of an exception, which the next line tells apart.
  if (overflow != 0) throw std::overflow_error(message);
  if (value == -1 && PyErr_Occurred()) throw py::error_already_set();
  return value;
}

std::optional<unsigned> ThreadsOf(const py::object& threads) {
  if (threads.is_none()) return ThreadCountOfEnvironment();
  // In Python bool is a kind of int: without the second test, threads=True would be taken as 1.
  if (!py::isinstance<py::int_>(threads) || py::isinstance<py::bool_>(threads))
    throw py::type_error("threads is None or a whole number, not " +
                         py::repr(threads).cast<std::string>());
  const std::string message =
      "threads needs " + ThreadCountRule() + ", not " + py::repr(threads).cast<std::string>();
  const long long count = WholeNumberOf(threads, message);
  // Checked while still a long long, before the cast could wrap a negative count into a large
  // unsigned one. So 0 or -1 raises ValueError, while a number like 2**70 has already raised
  // OverflowError above.
  if (count < 1 || count > kMaxThreads) throw py::value_error(message);
  return static_cast<unsigned>(count);
}

TContinuationLimits LimitsOf(int32_t maxLength, bool stopOnPoint, bool stopOnRepeat) {
  // The one lower bound for both callers: continue_ passes its int32_t straight here, and
  // QuestionnaireLimitsOf leaves numbers below 1 to this check.
  if (maxLength < 1)
    throw py::value_error("max_length needs a whole number of at least 1, not " +
                          std::to_string(maxLength));
  return {.MaxLength = maxLength, .StopOnPoint = stopOnPoint, .StopOnRepeat = stopOnRepeat};
}

TRulePattern RulesOf(const std::string& name) {
  const std::optional<TRulePattern> pattern = RulePatternNamed(name);
  if (!pattern)
    throw py::value_error(std::string("rules needs ") + kRulePatternNames + ", not '" + name + "'");
  return *pattern;
}

// The answer limits of a questionnaire run: max_length a whole number of symbols, or "answer",
// each question continued as far as its answer is longer.
struct TQuestionnaireLimits {
  TContinuationLimits Limits;
  TAnketaOptions Options;
};

TQuestionnaireLimits QuestionnaireLimitsOf(const py::object& maxLength, bool stopOnPoint,
                                           bool stopOnRepeat) {
  // The length is then just the default of TContinuationLimits; what asks for the answer's own
  // length is the option MaxLengthOfAnswer. Any other str, even '20', goes on to the refusal
  // below.
  if (py::isinstance<py::str>(maxLength) && maxLength.cast<std::string>() == "answer")
    return {LimitsOf(TContinuationLimits().MaxLength, stopOnPoint, stopOnRepeat),
            {.MaxLengthOfAnswer = true}};
  if (!py::isinstance<py::int_>(maxLength) || py::isinstance<py::bool_>(maxLength))
    throw py::value_error("max_length needs a whole number of at least 1 or 'answer', not " +
                          py::repr(maxLength).cast<std::string>());
  const std::string message = "max_length needs a whole number of at least 1 or 'answer', not " +
                              py::repr(maxLength).cast<std::string>();
  const long long length = WholeNumberOf(maxLength, message);
  // Must come before the cast: 4294967301 (2**32 + 5) would otherwise turn into 5 and be accepted.
  // Only the upper bound is tested here, since LimitsOf refuses 0 and negative numbers.
  if (length > std::numeric_limits<int32_t>::max()) throw py::value_error(message);
  return {LimitsOf(static_cast<int32_t>(length), stopOnPoint, stopOnRepeat), {}};
}

TSplit SplitOf(const py::object& split) {
  const std::string message = "split needs 'half' or a whole number of at least 0, not " +
                              py::repr(split).cast<std::string>();
  // A default TSplit stands for the half. Other strings fail both tests and end in the error
  // below, as do bools and numbers out of range; 0 symbols is allowed.
  if (py::isinstance<py::str>(split) && py::str(split).equal(py::str("half"))) return {};
  if (py::isinstance<py::int_>(split) && !py::isinstance<py::bool_>(split)) {
    const long long symbols = WholeNumberOf(split, message);
    if (symbols >= 0 && symbols <= std::numeric_limits<int32_t>::max())
      return {.Half = false, .Symbols = static_cast<int32_t>(symbols)};
  }
  throw py::value_error(message);
}

// The shard of Database.evaluate: None (the whole evaluation) or (k, n), whole numbers with k from
// 1 to n.
std::optional<TShard> ShardOf(const py::object& shard) {
  if (shard.is_none()) return std::nullopt;
  const std::string message = "shard needs None or (k, n), whole numbers with k from 1 to n, not " +
                              py::repr(shard).cast<std::string>();
  // True and False are ints to Python, so (True, 2) has to be turned away explicitly or it would
  // pass as (1, 2).
  const auto whole = [](const py::handle& number) {
    return py::isinstance<py::int_>(number) && !py::isinstance<py::bool_>(number);
  };
  // Only a real tuple of two is taken: a list [1, 3] ends in the same error as a tuple of the
  // wrong length.
  if (py::isinstance<py::tuple>(shard) && py::len(shard) == 2) {
    const py::tuple pair = shard.cast<py::tuple>();
    if (whole(pair[0]) && whole(pair[1])) {
      const long long k = WholeNumberOf(pair[0], message);
      const long long n = WholeNumberOf(pair[1], message);
      // The three tests bound both numbers, since k >= 1 and k <= n also give n >= 1 and k no
      // larger than the greatest int32_t, so both casts keep the value. (1, 3) and (3, 3) pass;
      // (0, 3) and (4, 3) do not.
      if (k >= 1 && k <= n && n <= std::numeric_limits<int32_t>::max())
        return TShard{static_cast<int32_t>(k), static_cast<int32_t>(n)};
    }
  }
  throw py::value_error(message);
}

// The test phrases of an evaluation: those of a test file (in the database file format), or the
// texts of an iterable.
std::vector<std::string> TestPhrasesOf(const py::handle& test, TFileEncoding encoding) {
  if (IsPath(test)) {
    const QString path = PathOf(test);
    const std::string content = ReadInputFile(path, encoding);
    // Issued at once and not through the database's list of warnings: this runs before the call on
    // the database, which starts by emptying that list.
    Warn(ReadingNotes(path, content, encoding));
    return PhraseLinesOf(content);
  }
  std::vector<std::string> phrases;
  for (const py::handle phrase : test) {
    phrases.push_back(TextOf(phrase));
    // A file's phrases are cut out of its lines already, but a text from an iterable may hold a
    // line break or NUL, which raises ValueError through pybind11's handling of
    // std::invalid_argument.
    CheckPhraseLine(phrases.back());
  }
  return phrases;
}

// The test sets of an evaluation: a dict of names (str) and tests (TestPhrasesOf), or one test,
// named as the console names it: by its file's path as given, else "test".
std::vector<TTestSet> TestSetsOf(const py::object& test, TFileEncoding encoding) {
  std::vector<TTestSet> sets;
  // Asked before anything else, because a dict is iterable too: taken as a single test, it would
  // give its names as the phrases.
  if (py::isinstance<py::dict>(test)) {
    for (const auto& [name, phrases] : test.cast<py::dict>()) {
      if (!py::isinstance<py::str>(name))
        throw py::type_error("a test set's name is a str, not " +
                             py::repr(name).cast<std::string>());
      sets.push_back({TextOf(name), TestPhrasesOf(phrases, encoding)});
    }
    return sets;
  }
  sets.push_back({IsPath(test) ? ToCp1251Lossy(PathOf(test)) : std::string("test"),
                  TestPhrasesOf(test, encoding)});
  return sets;
}

// A whole number (an int, not a bool) from Least to Most, as the argument Name.
int64_t WholeOf(const py::handle& value, const char* name, int64_t least, int64_t most) {
  // Declared to return a number, though it always throws, so that the checks below can write it as
  // a return in a function that must give a value.
  const auto refuse = [&]() -> int64_t {
    throw py::value_error(std::string(name) + " needs a whole number from " +
                          std::to_string(least) + " to " + std::to_string(most) + ", not " +
                          py::repr(value).cast<std::string>());
  };
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value)) return refuse();
  const py::int_ number = value.cast<py::int_>();
  // Compared as Python ints, which have no size limit, so a number like 2**80 is refused with this
  // range's ValueError and not with an OverflowError. After this the cast to int64_t cannot fail
  // for size.
  if (number < py::int_(least) || number > py::int_(most)) return refuse();
  return number.cast<int64_t>();
}

std::vector<int64_t> SizesOf(const py::object& sizes) {
  std::vector<int64_t> numbers;
  if (sizes.is_none()) return numbers;
  // Paths are excluded first because str and bytes are iterable as well: b"12" would otherwise
  // pass as the sizes 49 and 50.
  if (IsPath(sizes) || !py::isinstance<py::iterable>(sizes))
    throw py::type_error("sizes is None or a list of whole numbers, not " +
                         py::repr(sizes).cast<std::string>());
  // Each size is checked by itself and kept in the given order; whether the sizes rise is not
  // checked here.
  for (const py::handle size : sizes)
    numbers.push_back(WholeOf(size, "a size", 1, std::numeric_limits<int64_t>::max()));
  return numbers;
}

TContinuationChoice ContinuationsOf(const std::string& name) {
  if (const std::optional<TContinuationChoice> choice = ContinuationChoiceNamed(name))
    return *choice;
  throw py::value_error("continuations needs 'sample', 'all' or 'none', not '" + name + "'");
}

// The Python object Database: a TModuleDatabase whose calls take their turns.
class TDatabase {
 public:
  // ThreadsOf may throw, and does so before the database is built, so a wrong count leaves no
  // half-made object.
  explicit TDatabase(const py::object& threads)
      : FDatabase(std::make_unique<TModuleDatabase>(ThreadsOf(threads))) {}

  // Runs Work(database) as the only call on it, interruptible, and then issues the warnings of
  // the files it read.
  template <class TWork>
  auto Call(TWork work) {
    // Held to the end of the method, past the work and its warnings, so no other thread's call can
    // take or drop this call's notes on its files.
    const std::unique_lock turn = Turn();
    TModuleDatabase& database = *FDatabase;
    // Drops notes left by a call that ended with an exception and so never issued them; they would
    // otherwise appear as this call's.
    database.TakeWarnings();
    const auto run = [&database, work] { return work(database); };
    // A void result cannot be kept in a variable while the warnings are issued, hence two branches
    // that otherwise do the same.
    if constexpr (std::is_void_v<decltype(run())>) {
      RunInterruptible(database.BreakRequest(), run);
      Warn(database.TakeWarnings());
    } else {
      auto result = RunInterruptible(database.BreakRequest(), run);
      // Comes after the work is done: if a filter turns the warning into an exception, the result
      // is lost, but what the work changed in the database, such as the phrases loaded, stays.
      Warn(database.TakeWarnings());
      return result;
    }
  }

  // As Call, watched (RunWatched) instead; the warnings are issued unless a signal came.
  template <class TWork>
  auto CallWatched(TWork work) {
    // Given up when this method returns, so the caller reads the future while another call may
    // already be running on the database. The work's result must therefore hold its own data and
    // no references into the database.
    const std::unique_lock turn = Turn();
    TModuleDatabase& database = *FDatabase;
    database.TakeWarnings();
    auto watched =
        RunWatched(database.BreakRequest(), [&database, work] { return work(database); });
    // After a signal its exception is still pending, and Python must not be called before
    // error_already_set takes it. The notes then stay unissued until the next call drops them.
    if (!watched.Signalled) Warn(database.TakeWarnings());
    return watched;
  }

  // Reads the database while no call runs on it.
  template <class TRead>
  auto Read(TRead read) {
    const std::unique_lock turn = Turn();
    // Runs on the calling thread with Python's lock held and no look for signals, so Read suits
    // short work only; in return, the read function may build Python objects. std::invoke lets it
    // be a lambda or a member function such as &TModuleDatabase::Phrases.
    return std::invoke(read, static_cast<const TModuleDatabase&>(*FDatabase));
  }

 private:
  // Waits for the running call, if any, without Python's lock (which that call takes to look for
  // signals), and every kSignalPoll with it runs the handlers of the signals that arrived, as a
  // call's own wait does: when a handler raises (Ctrl+C: KeyboardInterrupt), the wait ends with its
  // exception, and the database is not touched.
  std::unique_lock<std::timed_mutex> Turn() {
    // A free database is taken at once, without the cost of giving up Python's lock and taking it
    // back.
    std::unique_lock turn(FTurn, std::try_to_lock);
    while (!turn.owns_lock()) {
      {
        // Waiting with Python's lock held would block both threads for good: the running call
        // needs that lock to look for signals and to finish, and only its end frees the turn.
        py::gil_scoped_release unlocked;
        // The break also leaves the inner block, which takes Python's lock back before turn is
        // returned.
        if (turn.try_lock_for(kSignalPoll)) break;
      }
      // Thrown without owning the turn, so the running call goes on undisturbed and its break
      // request is not raised.
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    }
    return turn;
  }

  // Timed, because Turn has to give up each wait after kSignalPoll to look for signals.
  std::timed_mutex FTurn;
  std::unique_ptr<TModuleDatabase> FDatabase;
};

// The core's and the commands' errors as Python's exceptions, with the program's messages.
void TranslateErrors(std::exception_ptr failure) {
  try {
    // An exception that no branch below names leaves this function again, and pybind11 passes it
    // on to its other translators. That is how std::invalid_argument becomes ValueError and
    // std::overflow_error becomes OverflowError.
    if (failure) std::rethrow_exception(failure);
  } catch (const TMemoryBudgetError& error) {
    // Stands ahead of std::bad_alloc so that the budget's own message is the one given, whatever
    // the two types' relation; the first matching branch wins.
    PyErr_SetString(PyExc_MemoryError, error.what());
  } catch (const std::bad_alloc&) {
    PyErr_SetString(PyExc_MemoryError,
                    "Not enough memory for this command: the system gave no more.");
  } catch (const TFileError& error) {
    PyErr_SetString(PyExc_OSError, error.what());
  } catch (const TTextEncodingError& error) {
    PyErr_SetString(PyExc_ValueError, error.what());
  } catch (const TInterrupted&) {
    PyErr_SetNone(PyExc_KeyboardInterrupt);
  }
}

}  // namespace

PYBIND11_MODULE(_core, module) {
  module.doc() =
      "Sentoria's phrase database: forecasts, continuations, explanations, evaluations and "
      "questionnaires, with the results of sentoria-cli's JSON as Python objects.";
  module.attr("__version__") = SENTORIA_VERSION;
  py::register_exception_translator(&TranslateErrors);

  module.def(
      "merge_evaluations",
      [](const py::iterable& parts) {
        std::vector<TShardText> shards;
        const py::object dumps = py::module_::import("json").attr("dumps");
        for (const py::handle part : parts) {
          // The number of shards gathered so far is the index of this part, counted from 0, so the
          // names match the parts[i] of the caller's list.
          const std::string name = "parts[" + std::to_string(shards.size()) + "]";
          if (!py::isinstance<py::dict>(part))
            throw py::type_error(
                name + " is not a dict of Database.evaluate(shard=...) but " +
                py::str(py::type::handle_of(part).attr("__name__")).cast<std::string>());
          // The dict is written back to JSON text because MergeShards takes its shards as text,
          // each with the name that its errors are to use.
          shards.push_back({name, dumps(part).cast<std::string>()});
        }
        try {
          return JsonListOf(EvaluationJsonLines(ScoreEvaluation(MergeShards(shards))));
        } catch (const TShardError& error) {
          // TranslateErrors does not name TShardError, so it is turned into ValueError here.
          throw py::value_error(error.what());
        }
      },
      py::arg("parts"),
      R"(Puts the shards of one evaluation together: parts are the dicts that Database.evaluate
gave with shard=(k, n) for every k from 1 to n, in any order. Gives exactly what Database.evaluate
gives for the whole evaluation, as `sentoria-cli evaluate --merge` prints it. Parts that are
missing, given twice, of other inputs or settings, of another version or incomplete (broken
off) raise ValueError naming the part (parts[i]).)");

  py::class_<TDatabase>(module, "Database", R"(A phrase database in memory, empty at first.

threads: the most threads of its work (1 to 1024); None takes SENTORIA_THREADS, else the CPUs
the process may run on, as the console does. Results are the same bits for every count.

Texts are str whose every character Windows-1251 holds, or bytes in Windows-1251. Long calls
release the GIL and take Ctrl+C: KeyboardInterrupt, with the database left as the window's break
button leaves it.

The calls that forecast take summation: 'exact' (the default), the stated order of the sums of
the rules' activity spreading, or 'grouped', which changes the weights in their last bits only
(every weight within a relative 1e-11) and is far quicker from about 200 phrases with rules, as
sentoria-cli's --summation.)")
      .def(py::init<const py::object&>(), py::arg("threads") = py::none())
      .def_property_readonly(
          "threads",
          [](TDatabase& self) {
            return self.Read([](const TModuleDatabase& database) { return database.Threads(); });
          },
          "The most threads of the database's work.")
      .def(
          "add",
          [](TDatabase& self, const py::object& text) {
            // The capture runs TextOf on the calling thread, with Python's lock and before Call
            // waits for its turn. The work itself then holds only a std::string and may run
            // without the lock; the methods below convert their arguments in the same way.
            self.Call([phrase = TextOf(text)](TModuleDatabase& database) { database.Add(phrase); });
          },
          py::arg("text"), "Adds a phrase as typed: a last '+' or '-' is its grade.")
      .def(
          "load",
          [](TDatabase& self, const py::object& path, bool append, const std::string& encoding,
             const std::string& rules) {
            // All arguments are converted before Call begins, so a wrong encoding or rules name
            // raises while the database is still as it was, and not after it has been cleared.
            self.Call([path = PathOf(path), append, encoding = EncodingOf(encoding),
                       rules = RulesOf(rules)](TModuleDatabase& database) {
              database.Load(path, append, encoding, rules);
            });
          },
          py::arg("path"), py::arg("append") = false, py::arg("encoding") = "cp1251",
          py::arg("rules") = "as-is",
          R"(Loads a database file (cp1251 or utf-8), clearing the database first unless append.
rules: the grades its phrases get, as sentoria-cli's --rules: 'as-is' (as their lines say), 'all'
(every one a rule, '+'), 'none' (every one a fact) or 'every:K' (the K-th, 2K-th, ... phrase of
the database a rule, counted from 1 in the order they join it, the others facts).)")
      .def(
          "save",
          [](TDatabase& self, const py::object& path) {
            self.Call([path = PathOf(path)](TModuleDatabase& database) { database.Save(path); });
          },
          py::arg("path"), "Writes the database file (Windows-1251) as the window saves it.")
      .def(
          "clear",
          [](TDatabase& self) { self.Call([](TModuleDatabase& database) { database.Clear(); }); },
          "Empties the database.")
      .def_property_readonly(
          "phrases",
          [](TDatabase& self) {
            py::list phrases;
            // Read gives a copy of the lines and ends its turn; the strings are then built from
            // that copy, and changes by other calls do not disturb the loop.
            for (const std::string& phrase : self.Read(&TModuleDatabase::Phrases))
              phrases.append(StrOf(phrase));
            return phrases;
          },
          "The phrases in order, as typed: a grade as a last '+' or '-'.")
      .def_property_readonly(
          "alphabet",
          [](TDatabase& self) {
            py::list alphabet;
            // The code goes through unsigned char because a plain char may be signed: a symbol
            // with the byte 0xC0 must show as 192, not as -64.
            for (const auto& [code, occurrences] : self.Read(&TModuleDatabase::Alphabet))
              alphabet.append(py::make_tuple(StrOf(std::string(1, code)),
                                             static_cast<unsigned char>(code), occurrences));
            return alphabet;
          },
          "The symbols in order of appearance as (symbol, code, occurrences).")
      .def_property_readonly(
          "stats",
          [](TDatabase& self) {
            // Building a dict inside Read is allowed, since Read, unlike Call, stays on this
            // thread and holds Python's lock. Taking all five figures in one turn keeps them
            // consistent with each other.
            return self.Read([](const TModuleDatabase& database) {
              const TTask& task = database.Task();
              py::dict stats;
              stats["letters"] = task.LetterCount();
              stats["symbols"] = task.EntryCount();
              stats["phrases"] = task.ClauseCount();
              stats["memory_in_use"] = task.MemoryInUse();
              stats["memory_budget"] = task.MemoryBudget();
              return stats;
            });
          },
          "The statistics panel's figures (letters of the alphabet, symbols and phrases of the "
          "text) and the memory the database takes of its budget, in bytes.")
      .def(
          "forecast",
          [](TDatabase& self, const py::object& text, const std::string& summation) {
            const std::string json = self.Call(
                [question = TextOf(text), summation = SummationOf(summation)](
                    TModuleDatabase& database) { return database.Forecast(question, summation); });
            const py::object forecast = JsonOf(json);
            py::list items;
            // The weight is passed through Python's float because the JSON parser gives an int for
            // a number written without a fraction: 1 becomes 1.0, and callers see one type
            // throughout.
            for (const py::handle item : forecast["items"])
              items.append(py::make_tuple(item["symbol"], item["code"],
                                          py::float_(py::object(item["weight"]))));
            return items;
          },
          py::arg("text"), py::arg("summation") = "exact",
          "The forecast of the next symbol: (symbol, code, weight) best first, the weights of "
          "`sentoria-cli forecast --json` (with --summation).")
      .def(
          "continue_",
          [](TDatabase& self, const py::object& text, int32_t maxLength, bool stopOnPoint,
             bool stopOnRepeat, const std::string& summation) {
            return JsonOf(self.Call(
                [question = TextOf(text), limits = LimitsOf(maxLength, stopOnPoint, stopOnRepeat),
                 summation = SummationOf(summation)](TModuleDatabase& database) {
                  return database.Continue(question, limits, summation);
                }));
          },
          py::arg("text"), py::arg("max_length") = 20, py::arg("stop_on_point") = true,
          py::arg("stop_on_repeat") = true, py::arg("summation") = "exact",
          "Continues the text; a dict as `sentoria-cli continue --json` prints it (question, "
          "answer, stop, steps).")
      .def(
          "explain",
          [](TDatabase& self, const py::object& text, const std::string& summation) {
            // Explain gives an empty text after a break, which JsonOf could not parse. RunWatched
            // raises the break only together with a signal, though, and Call then throws before
            // the text gets here.
            return JsonOf(self.Call(
                [question = TextOf(text), summation = SummationOf(summation)](
                    TModuleDatabase& database) { return database.Explain(question, summation); }));
          },
          py::arg("text"), py::arg("summation") = "exact",
          "The forecast's explanation; a dict as `sentoria-cli explain` prints it.")
      .def(
          "evaluate",
          [](TDatabase& self, const py::object& test, const py::object& split, int32_t top,
             int32_t steps, const std::vector<std::string>& baselines,
             std::optional<py::list> details, const std::string& encoding,
             const std::string& summation, const std::string& rules, const py::object& shardOption,
             const py::object& sizes, const py::object& sample, const py::object& seed,
             const std::string& continuations, bool estimate) {
            // Everything that touches Python objects is done from here to the call on the
            // database, so that the work gets plain C++ values only. An error in an argument
            // raises before any measuring starts.
            const std::optional<TShard> shard = ShardOf(shardOption);
            TEvaluationSettings settings;
            settings.Rules = RulesOf(rules);
            // Reads the test files and walks through the iterables before the turn is taken, so a
            // generator given as test may itself use this database without waiting for the
            // evaluation it feeds.
            settings.TestSets = TestSetsOf(test, EncodingOf(encoding));
            settings.Split = SplitOf(split);
            settings.Top = top;
            settings.Steps = steps;
            settings.Sizes = SizesOf(sizes);
            if (!sample.is_none())
              settings.Sample = WholeOf(sample, "sample", 1, std::numeric_limits<int64_t>::max());
            // WholeOf works on signed numbers, so the greatest seed is cast to int64_t for the
            // comparison and the checked result, never negative, back to uint64_t.
            settings.Seed = static_cast<uint64_t>(
                WholeOf(seed, "seed", 0, static_cast<int64_t>(kMaxEvaluationSeed)));
            settings.Continuations = ContinuationsOf(continuations);
            settings.Baselines = baselines;
            settings.Forecast.Summation = SummationOf(summation);
            if (estimate) {
              // Asks whether a list was given at all, so an empty list is refused too; only None
              // goes with estimate.
              if (details)
                throw py::value_error("estimate measures nothing: it does not go with details");
              return JsonOf(self.Call([settings, shard](TModuleDatabase& database) {
                return database.Estimate(settings, shard);
              }));
            }
            // Only whether details are wanted crosses to the worker thread; the Python list itself
            // stays here and is filled by report below.
            auto watched = self.CallWatched(
                [settings, details = details.has_value(), shard](TModuleDatabase& database) {
                  return database.Evaluate(settings, details, shard);
                });
            // Serves both endings, the normal one and the one after Ctrl+C, but only one of them
            // per call, since it empties the future.
            const auto report = [&] {
              TModuleDatabase::TEvaluationLines lines = watched.Result.get();
              // Appends to the caller's own list, keeping what it already held. After Ctrl+C this
              // happens too, as far as the work gave a result, so the list then matches what
              // partial holds.
              if (details)
                for (const py::handle detail : JsonListOf(lines.Details)) details->append(detail);
              // The two results have different types, a plain object and a list, so the second is
              // wrapped to give the conditional one type.
              return shard ? JsonOf(lines.Shard) : py::object(JsonListOf(lines.Steps));
            };
            // Has to precede the normal return: the signal's exception is still pending, and it
            // must be taken before JsonOf calls Python. RaiseSignalWithPartial does not return.
            if (watched.Signalled) RaiseSignalWithPartial(report);
            return report();
          },
          py::arg("test"), py::arg("split") = "half", py::arg("top") = 5, py::arg("steps") = 1,
          py::arg("baselines") = std::vector<std::string>(), py::arg("details") = py::none(),
          py::arg("encoding") = "cp1251", py::arg("summation") = "exact",
          py::arg("rules") = "as-is", py::arg("shard") = py::none(), py::arg("sizes") = py::none(),
          py::arg("sample") = py::none(), py::arg("seed") = 0, py::arg("continuations") = "sample",
          py::arg("estimate") = false,
          R"(Evaluates the forecast, trained on the database's phrases, on the test phrases as
`sentoria-cli evaluate --json` does: a list of one dict per step and test set. test: a test file
(in the database file format) or an iterable of texts, named "test_set" by the file's path as
given (an iterable: 'test'), or a dict of several such sets by their names (--test NAME=FILE).
split: 'half' or N; top: K of top-K; steps: of the learning curve in equal parts, or sizes: its
numbers of training phrases, rising (--sizes); sample: N positions drawn from each test set with
seed (--sample N --seed S), continuations: 'sample', 'all' or 'none' (--continuations);
baselines: names such as 'frequent', 'ppm:3'; details: a list to which a dict per position and
continuation is appended (the lines of --details); summation: of the program's forecasts (the
baselines are the same either way); rules: the grades of the training phrases, as load's rules
(the database keeps its own). shard=(k, n), k from 1 to n: measures only the k-th of n slices of
the work and gives the shard's dict, as `--shard k/n --json` prints it, for merge_evaluations.
estimate=True measures nothing but gives the plan and the estimate of its time as a dict, as
`--estimate --json` prints it. Each step's dict holds its wall times ("build_seconds",
"seconds") and the process's peak memory ("peak_memory", bytes). Ctrl+C raises
KeyboardInterrupt with what was measured as its attribute partial.)")
      .def(
          "run_questionnaire",
          [](TDatabase& self, const py::object& path, const py::object& maxLength, bool stopOnPoint,
             bool stopOnRepeat, const std::string& encoding, const std::string& summation,
             const std::string& rules, std::optional<py::bytes> text) {
            std::optional<std::string> content;
            // The bytes are copied out while Python's lock is held, since the worker may not touch
            // a Python object. An empty bytes object still counts as content given, and the file
            // at path is then not read.
            if (text) content = text->cast<std::string>();
            auto watched = self.CallWatched(
                [path = PathOf(path), content = std::move(content), encoding = EncodingOf(encoding),
                 limits = QuestionnaireLimitsOf(maxLength, stopOnPoint, stopOnRepeat),
                 summation = SummationOf(summation),
                 rules = RulesOf(rules)](TModuleDatabase& database) {
                  return database.RunQuestionnaire(path, content, encoding, limits.Limits,
                                                   summation, rules, limits.Options);
                });
            // The lines of the run so far become partial; a Failure stored beside them is left
            // unread, because the signal's exception is the one to raise.
            if (watched.Signalled)
              RaiseSignalWithPartial(
                  [&] { return py::object(JsonListOf(watched.Result.get().Lines)); });
            TModuleDatabase::TQuestionnaireLines results = watched.Result.get();
            // Without a signal, the error that ended the run early is thrown here, where pybind11
            // and TranslateErrors turn it into a Python exception; the lines gathered before it
            // are not given to the caller then.
            if (results.Failure) std::rethrow_exception(results.Failure);
            return JsonListOf(results.Lines);
          },
          py::arg("path"), py::arg("max_length") = 20, py::arg("stop_on_point") = true,
          py::arg("stop_on_repeat") = true, py::arg("encoding") = "cp1251",
          py::arg("summation") = "exact", py::arg("rules") = "as-is", py::arg("text") = py::none(),
          R"(Runs the questionnaire file on the database as `sentoria-cli anketa FILE --json` does:
a list of its dicts (a question's, then a group's and the total). max_length: N, or 'answer'
(each question continued by as many symbols as its answer is longer, as --max-length answer);
rules: the grades of the phrases the run adds (its ";$START_ADD" lines), as load's rules; text:
the file's bytes, read elsewhere (path then only names the file in messages). Ctrl+C raises
KeyboardInterrupt with the dicts of the run so far as its attribute partial.)");

  module.def(
      "read_phrases",
      [](const py::object& path, const std::string& encoding) {
        const QString file = PathOf(path);
        const TFileEncoding read = EncodingOf(encoding);
        // Python's lock is free only while the file is read, which touches no Python object; the
        // closing of this block takes it back before the warnings and strings are made. No thread
        // or signal check is used, so Ctrl+C takes effect after the reading.
        const std::string content = [&file, read] {
          py::gil_scoped_release unlocked;
          return ReadInputFile(file, read);
        }();
        Warn(ReadingNotes(file, content, read));
        const std::vector<std::string> lines = PhraseLinesOf(content);
        py::list phrases;
        for (const std::string& line : lines) phrases.append(StrOf(line));
        return phrases;
      },
      py::arg("path"), py::arg("encoding") = "cp1251",
      R"(The phrases of a database file (cp1251 or utf-8) in order, as typed (a grade as a last
'+' or '-'): those that Database.load adds, without building a database of them.)");
}
