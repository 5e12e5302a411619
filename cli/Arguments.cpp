/*
 * Turns the words of a console command line into a TCliRequest and supplies the help texts.
 * ParseArguments takes the command from the first word, settles a request for help before it looks
 * at the rest, and lets ParseCommandArguments walk the remaining words with a TArgumentReader.
 * Each option's value goes through its own converting function, while rules between options are
 * checked after the walk, because options may come in any order. A refusal is thrown as a
 * TUsageError whose message quotes what was typed. No file is opened here: names are only
 * converted and compared.
 */
#include "cli/Arguments.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "text/Encoding.h"
#include "util/ThreadCount.h"
#include "util/Utf8.h"

namespace {

// Shown for the general help, when UsageText gets no command of its own. The literal starts right
// behind its opening parenthesis, so the text has no blank line at the top, and it ends at the
// first closing parenthesis directly followed by a double quote, so that pair must not occur
// within the text. Nothing ties the options listed to the parser: a change in
// ParseCommandArguments has to be repeated here and in the command's own text.
constexpr const char* kOverallUsage =
    R"(Usage: sentoria-cli COMMAND [OPTION]... [ARGUMENT]...
Runs Sentoria's commands on a console and prints the lines that the window's log would show.

Commands:
  selfcheck [--summary]
      run the self-check battery and print its report
  forecast [--db FILE]... [--questions FILE] [--json] [TEXT]...
      load database files, then forecast the next symbol of every question
  explain [--db FILE]... [--questions FILE] [TEXT]...
      the same forecasts, each with its explanation as a JSON line
  continue [--db FILE]... [--questions FILE [--pairs]] [--max-length N|answer]
           [--no-stop-on-point] [--no-stop-on-repeat] [--json] [TEXT]...
      load database files, then continue every question into an answer
  anketa FILE [--db FILE]... [--max-length N|answer] [--no-stop-on-point]
         [--no-stop-on-repeat] [--json|--csv]
      load database files, then run the questionnaire FILE
  evaluate [--db FILE]... --test [NAME=]FILE... [--split half|N] [--top K]
           [--steps N|--sizes N,N,...] [--sample N [--seed S]] [--continuations WHICH]
           [--baseline NAME]... [--json|--csv] [--details FILE] [--shard K/N] [--estimate]
      measure the forecast on test phrases against baselines trained on the same phrases
  evaluate --merge FILE... [--json|--csv]
      put the shards of an evaluation together into what one run of it prints

Options of every command:
  --cp1251     write the log lines as raw Windows-1251 bytes (default: UTF-8)
  --threads N  use at most N threads, N from 1 to 1024 (default: the environment variable
               SENTORIA_THREADS, else the CPUs this process may run on, as taskset and the
               CPU quota of its control group allow, of which a large forecast's spreading
               takes those that other work leaves free, at least half); the results are the
               same for every N
  --help       print the help of the command and exit

Option of every command that reads files (all but selfcheck):
  --encoding cp1251|utf-8  how the database, question, questionnaire and test files are
            written: raw Windows-1251 bytes (the default) or UTF-8, whose characters must
            all exist in Windows-1251 (a line that holds another one, or a NUL byte, is an
            error that names it). In a Windows-1251 file a NUL byte ends the text: what
            follows is not read, and standard error names the file and the line

Options of the commands that forecast on the databases given (all but selfcheck):
  --summation exact|grouped  the order of the sums of a forecast's activity spreading:
            exact (the default) or grouped, which differs in the last bits only (a tie may
            break) and is far quicker from about 200 phrases with rules on
  --rules as-is|all|none|every:K  the grades of the phrases loaded (evaluate's training
            phrases), whatever their lines say: as-is (the default) as they say; all, every
            one a rule ("+"); none, every one a fact; every:K, the phrases numbered K, 2K,
            3K, ... of a database (from 1, in the order they join it) rules, the others facts

A FILE is read once, whole: a regular file or a pipe ("-" is standard input, and may be
given once). A named pipe that no program writes to, a device, or a file larger than the
program can hold in memory is refused.

An option that takes a value may be given once (--db, --baseline and --test add one each
time).
Message boxes and errors go to standard error, in UTF-8.

Exit status:
  0  done
  1  a consistency check of the core failed (the process stops at once)
  2  bad usage (SENTORIA_THREADS that is not a thread count included), or an input file or
     TEXT that cannot be used; nothing has been run then
  3  the core raised an error while running: arithmetic overflow, the database's memory
     budget exceeded, or out of memory
  4  standard output could not be written (a full disk, a closed pipe), or its reader
     left while the command ran (noticed at once, not at the next line printed)
  130  interrupted (SIGINT, Ctrl+C): the running command breaks off at its next check point,
     says so in its output as the window's log would, and what it printed so far stays whole;
     a second Ctrl+C ends the tool at once

Run 'sentoria-cli COMMAND --help' for the details of a command.
)";

// Leaves out --encoding, --summation and --rules, since ParseCommandArguments refuses them for
// this command as unknown options.
constexpr const char* kSelfCheckUsage =
    R"(Usage: sentoria-cli selfcheck [--summary] [--cp1251] [--threads N]
Runs the built-in self-check battery on fresh databases and prints its report as the
window's log shows it: by default the numbered report, closed by the timed footer line.

  --summary    print the one-line summary instead (a character per report line, no footer)
  --cp1251     write raw Windows-1251 bytes instead of UTF-8
  --threads N  use at most N threads (see 'sentoria-cli --help')
)";

// The defaults named here are not set by the parser: an option that is not given leaves its field
// of TCliRequest as it was constructed, so a default changed there has to be changed in this text
// too.
constexpr const char* kForecastUsage =
    R"(Usage: sentoria-cli forecast [--db FILE]... [--questions FILE] [--json] [--encoding E]
         [--summation ORDER] [--rules PATTERN] [--cp1251] [--threads N] [TEXT]...
Loads every database FILE in the order given into one database (appending, and silently:
the load prints nothing), then forecasts every question in order on that same database:
first the lines of the --questions file, then the TEXT arguments. A forecast leaves traces
in the database, so the order matters. At least one question is needed.

  --db FILE         a database text file to load (may be repeated)
  --questions FILE  a file of questions, one a line: split at CR LF, CR or LF, not trimmed,
                    raw Windows-1251 bytes; an empty line is the empty question, and a NUL
                    byte ends the text (standard error names its line)
  --json            print one JSON object per question, one line each:
                    {"question": "...", "items": [{"code": 97, "symbol": "a", "weight": 7}]}
                    items best first, weights in shortest round-trip form; always UTF-8
  --encoding E      the files are written in E: cp1251 (the default) or utf-8
  --summation ORDER exact (the default) or grouped: the order of the sums of a forecast's
                    activity spreading; grouped differs in the last bits only (so that a tie
                    may break) and is far quicker from about 200 phrases with rules on; below
                    50 stored phrases both give the same bits
  --rules PATTERN   the grades of the phrases loaded, whatever their lines say: as-is (the
                    default), all (every one a rule, "+"), none (every one a fact), or
                    every:K (the phrases numbered K, 2K, 3K, ... from 1 in the order loaded
                    rules, the others facts)
  --cp1251          write the plain output as raw Windows-1251 bytes instead of UTF-8
  --threads N       use at most N threads (see 'sentoria-cli --help')
  --                every later argument is a TEXT, also one that begins with "--"
  TEXT              a question in UTF-8; each of its characters must exist in Windows-1251

Plain output, per question: the line "Прогноз окончания для: " with the question, then the
forecast table "Ожидания" as the window's log shows it. The window's footer line with the
elapsed time is left out, so that two runs give the same output.

Every file is read and every TEXT converted before anything runs: a file that cannot be
read or a TEXT that Windows-1251 cannot hold ends the tool with exit status 2 and no output.
)";

// Has no --json among its options, because the output is JSON in any case; TakesJson leaves the
// command out to match, so that typing --json here is an unknown option.
constexpr const char* kExplainUsage =
    R"(Usage: sentoria-cli explain [--db FILE]... [--questions FILE] [--encoding E]
         [--summation ORDER] [--rules PATTERN] [--threads N] [TEXT]...
Loads every database FILE in the order given into one database (appending, and silently),
then forecasts every question in order on that same database, as forecast does, and prints
for each one JSON object on a line of its own that explains the forecast: why each symbol
got its weight, taken from the very computation of the forecast. Texts are UTF-8 JSON
strings (phrase texts begin with the start symbol, "\u0001"), reals are in shortest
round-trip form, flags are 1 or 0; phrases are numbered from 0 in the order they were
added, the question last, and entries by their place in their phrase, the start symbol 0.

  {"question": "wYq",
   "items": [...],       the symbols of the forecast, best first:
       {"code", "symbol", "weight",
        "phrase", "entry",   the occurrence whose sum over the rules is the weight
        "rules": [...]}      every rule in order; their "value"s added in this order from
                             0 give "weight" exactly:
           {"rule",              the rule's phrase
            "value",             the rule's expectation of the occurrence: sum / weight_sum
            "sum", "weight_sum", the two accumulators it was divided from
            "direct": [{"leading", "activity"}],   leading entries of the rule that passed
                                 their activity straight to the occurrence (1 to weight_sum)
            "facts": [{"phrase", "phrase_activity", "f", "leading", "activity", "amount"}]}
                                 leading entries whose activity came through the fact (or
                                 the question) holding the occurrence: amount = f x
                                 (activity x phrase_activity) to sum, f to weight_sum
   "rules": [{"rule", "text", "presence", "activity", "leading", "phrase_activity"}],
                         per rule: per entry the presence of its symbol in the question
                         and its activity, the leading entries, and every phrase's
                         activity in the rule's spreading
   "phrases": [{"text", "grade"}],
   "alignments": [{"phrase", "weight", "primary", "in_primary_cross", "linked", "tail",
                   "top_letter_pair"}]}
                         per stored phrase, its relation records with the question as
                         the projection left them: one matrix per field, a row per entry
                         of the phrase, a column per entry of the question

  --db FILE         a database text file to load (may be repeated)
  --questions FILE  a file of questions, one a line, read as forecast --questions reads it
  --encoding E      the files are written in E: cp1251 (the default) or utf-8
  --summation ORDER exact (the default) or grouped, as forecast --summation; the rules'
                    values add up to each weight exactly in either order
  --rules PATTERN   the grades of the phrases loaded, as forecast --rules
  --threads N       use at most N threads (see 'sentoria-cli --help')
  --                every later argument is a TEXT, also one that begins with "--"
  TEXT              a question in UTF-8; each of its characters must exist in Windows-1251

The line is written as it is made, piece by piece; Ctrl+C or a failed write stops it at
the next piece, and a line stopped so ends without its line break.

Every file is read and every TEXT converted before anything runs: a file that cannot be
read or a TEXT that Windows-1251 cannot hold ends the tool with exit status 2 and no output.
)";

// The ties between options described here, such as --pairs needing --questions and refusing TEXT
// arguments, are enforced in the switch at the end of ParseCommandArguments. A change to one of
// them touches both places.
constexpr const char* kContinueUsage =
    R"(Usage: sentoria-cli continue [--db FILE]... [--questions FILE [--pairs]]
         [--max-length N|answer] [--no-stop-on-point] [--no-stop-on-repeat] [--json]
         [--encoding E] [--summation ORDER] [--rules PATTERN] [--cp1251] [--threads N]
         [TEXT]...
Loads every database FILE in the order given into one database (appending, and silently),
then continues every question in order on that same database: first the lines of the
--questions file, then the TEXT arguments. A continuation forecasts the text, appends the
best symbol (of equal weights the first in the forecast table), and again, until MaxLength
symbols are appended, a "." or three equal symbols in a row are appended, the forecast is
empty, or its best symbol is the start of a text. Every step is a whole forecast and leaves
its traces in the database, so the order matters. At least one question is needed.

  --db FILE            a database text file to load (may be repeated)
  --questions FILE     a file of questions, one a line, read as forecast --questions reads it
  --pairs              the --questions file holds question/answer pairs as a questionnaire
                       does: every line trimmed, empty lines and comments (";") skipped, the
                       other lines paired, the first a question and the next its answer (the
                       whole text the question should become); control keys (";$") and a last
                       question without an answer are errors. TEXT arguments are refused then.
                       Each answer is judged as a questionnaire judges it
  --max-length N       append at most N symbols, N at least 1 (default 20)
  --max-length answer  with --pairs: append at most as many symbols as the answer is longer
                       than its question (a pair whose answer is not longer is an error)
  --no-stop-on-point   go on after appending "."
  --no-stop-on-repeat  go on after appending three equal symbols in a row
  --json               print one JSON object per question, one line each:
                       {"question": "abc", "answer": "abcdef", "stop": "empty",
                        "steps": [{"code": 100, "symbol": "d", "weight": 7}, ...]}
                       "answer" is the whole continued text, the question included; "stop" is
                       "length", "point", "repeat", "empty" or "start"; "steps" are the
                       appended symbols in order, each with the weight it had in its forecast
                       in shortest round-trip form; always UTF-8. With --pairs, "expected"
                       (the answer line) follows "question", and "right" (true when the
                       continued text is the answer exactly) follows "answer"
  --encoding E         the files are written in E: cp1251 (the default) or utf-8
  --summation ORDER    exact (the default) or grouped, as forecast --summation
  --rules PATTERN      the grades of the phrases loaded, as forecast --rules
  --cp1251             write the plain output as raw Windows-1251 bytes instead of UTF-8
  --threads N          use at most N threads (see 'sentoria-cli --help')
  --                   every later argument is a TEXT, also one that begins with "--"
  TEXT                 a question in UTF-8; each of its characters must exist in Windows-1251

Plain output, per question: the line "Продолжение фразы: " with the question, the continued
text on a line of its own, and why it stopped ("Останов: ..."), as the window's log shows
them. The window's footer line with the elapsed time is left out, and the answer is not
added to the database. With --pairs a fourth line judges it: "Ответ - правильно", or
"Ответ - ошибка! Должно быть " and the answer line in double quotes.

Every file is read and every TEXT converted before anything runs: a file that cannot be
read or a TEXT that Windows-1251 cannot hold ends the tool with exit status 2 and no output.
)";

// Unlike continue, this command accepts "--max-length answer" without --pairs, as a questionnaire
// brings its own answers; the parser asks for --pairs only in the branch of the question commands.
constexpr const char* kAnketaUsage =
    R"(Usage: sentoria-cli anketa FILE [--db FILE]... [--max-length N|answer]
         [--no-stop-on-point] [--no-stop-on-repeat] [--json|--csv] [--encoding E]
         [--summation ORDER] [--rules PATTERN] [--cp1251] [--threads N]
Loads every database FILE given with --db, in order, into one database (appending, and
silently: the load prints nothing), then runs the questionnaire FILE and prints its report
as the window's log shows it. The questions are answered by the continue-phrase operation
under the answer options below, with the window's defaults.

  --db FILE            a database text file to load first (may be repeated)
  --max-length N       an answer appends at most N symbols, N at least 1 (default 20)
  --max-length answer  each question is continued by as many symbols as its answer is
                       longer than it; a question whose answer is not longer gets none, and
                       is its own answer ("stop": "length")
  --no-stop-on-point   answers go on after appending "."
  --no-stop-on-repeat  answers go on after appending three equal symbols in a row
  --json               print the results instead of the log, one JSON object a line (UTF-8):
                       per question asked, in order, as it is answered,
                         {"kind": "question", "group", "question", "expected", "answer",
                          "right", "stop", "steps"}
                       ("answer" is what the program answered, "stop" and "steps" as
                       continue --json gives them), then, once the run got to its result
                       table, per row of the table {"kind": "group", "group", "asked",
                       "right", "percent"} and {"kind": "total", ...} with the same members
                       (also when the table shows no total row); "percent" is null when
                       nothing was asked
  --csv                the same as one table of comma-separated values (UTF-8) under a
                       header row, as a spreadsheet or pandas.read_csv reads it, the column
                       kind telling the rows apart: kind, number (of the question, from 1),
                       group, question, expected, answer, asked, right, percent (of the
                       questions the row counts: a question counts itself, asked 1, right 1
                       or 0), stop, appended (the number of symbols appended), step, code,
                       symbol, weight; a question's row is followed by a "step" row for
                       each appended symbol (number, group, question, step from 1, code,
                       symbol, weight), the table's "group" and "total" rows come last;
                       the fields a row has not are empty
  --encoding E         the files are written in E: cp1251 (the default) or utf-8
  --summation ORDER    exact (the default) or grouped, as forecast --summation
  --rules PATTERN      the grades of the phrases the run adds, those of the --db files and
                       the questionnaire's own (";$START_ADD"), whatever their lines say:
                       as-is (the default), all (every one a rule, "+"), none (every one a
                       fact), or every:K (the phrases numbered K, 2K, 3K, ... of a database,
                       from 1 in the order they join it, rules, the others facts; ";$CLEAR"
                       starts a new database, and the numbers again from 1); the log's
                       "Добавление фразы: " lines show the grades given
  --cp1251             write raw Windows-1251 bytes instead of UTF-8
  --threads N          use at most N threads (see 'sentoria-cli --help')

After a wrong answer the log shows on a line of its own what the program answered:
"   ответ программы: " and the continued text. The exit status is the same with or without
--json and --csv.

Every file is read before anything runs: one that cannot be read ends the tool with exit
status 2 and no output.
)";

// The upper bound of --seed is spelled out in digits here, while SeedArgument checks against
// kMaxEvaluationSeed and prints that constant, so the two have to change together. The rules
// between the options are those of CheckEvaluateRequest.
constexpr const char* kEvaluateUsage =
    R"(Usage: sentoria-cli evaluate [--db FILE]... --test [NAME=]FILE... [--split half|N]
         [--top K] [--steps N|--sizes N,N,...] [--sample N [--seed S]]
         [--continuations WHICH] [--baseline NAME]... [--json|--csv] [--details FILE]
         [--shard K/N] [--estimate] [--threads N] [--encoding E] [--summation ORDER]
         [--rules PATTERN] [--cp1251]
   or: sentoria-cli evaluate --merge FILE... [--json|--csv] [--cp1251]
Measures how well the forecast predicts the test phrases, beside baselines trained on
exactly the same phrases and scored on exactly the same positions. The database FILEs
together, their phrases in order, are the training set; each test FILE holds phrases one a
line in the same format (comments and empty lines skipped, a grade mark cut off and
ignored).

Next symbol: at every position of every test phrase from its split on, the prefix before
it is forecast as a question (in order; the traces a forecast leaves in the database
change no later forecast) and the true symbol is ranked. The program's symbols of equal
weight share the best rank of their group (so a top-1 can be shared; "tied" tells how
often the true symbol's rank was shared, which a baseline's strict order never does: 0 for
them); a symbol that is not in the forecast has no rank: it misses top-1 and top-K and
adds 0 to the mean reciprocal rank. Reported: top-1, top-K, the mean reciprocal rank, the
share of empty forecasts and the share of tied ranks.
Continuation: each test phrase's prefix up to its split is continued with as many symbols
as the rest of the phrase holds, both stops off; reported: the exact recalls (the whole
phrase comes back) and the share of the rests' symbols that the continuation has at the
same place.

  --db FILE         a database file of training phrases (may be repeated)
  --test [NAME=]FILE  a set of test phrases (may be repeated, each name once): each step's
                    database is built once and measured on every set in turn, and the results
                    name the set ("test_set"): NAME, else FILE as given. The text before the
                    first "=" is a NAME when it is not empty and holds no "/" (so a FILE whose
                    name holds "=" is given as NAME=FILE or with a "/": ./a=b.txt)
  --split half|N    where the prefixes begin: half (the default), at the first L/2 symbols
                    (rounded down) of a phrase of L symbols; N, at the first N (0: from the
                    first symbol on); a phrase of at most N symbols has no positions
  --top K           K of top-K, at least 1 (default 5)
  --steps N         a learning curve: the training phrases are taken in N equal parts in
                    order, and after each part everything is measured on a database built
                    afresh from the parts so far (N at most the number of training phrases)
  --sizes N,N,...   a learning curve at these numbers of training phrases instead, rising
                    (25,50,100,200): each step trains on the first N phrases in order
  --sample N        measure a sample of N of each test set's next-symbol positions (all of
                    them when it has no more), the same positions in every step. It is drawn by
                    a generator of this program's own from --seed S (a whole number from 0 to
                    9007199254740991, default 0), so the same test phrases, split and seed give
                    the same sample in every run, on any number of threads and in every shard;
                    the results say "sampled" and of how many ("of_positions",
                    "of_continuations"; the table "выборка из")
  --continuations WHICH  which continuations are measured: sample (the default), those of
                    the phrases that a measured position falls in, which without --sample are
                    all; all; none (a continuation costs a forecast per symbol, so none keeps
                    a small sample cheap)
  --baseline NAME   a model to compare with (may be repeated, each model once under any
                    spelling: ppm:3 and ppm:03 are one):
                    frequent  ranks every symbol of the training phrases by its number of
                              occurrences, the same at every position
                    ppm:ORDER prediction by partial matching, escape method C, exclusion,
                              contexts of ORDER (0 to 16) symbols down to 0; a phrase's
                              history begins with the start-of-text symbol. It ranks the
                              training's symbols by their probability: the longest context
                              of the history seen in training gives a symbol seen c times
                              c/(n+q) (n symbols and q distinct ones seen there) and passes
                              q/(n+q) to the next shorter context, which shares it out in
                              the same way among the symbols not yet ranked, down to the
                              empty context. The probabilities are ranked as the exact
                              fractions they are; "weight" is the nearest double
                    A baseline's order is strict: of equal weights the smaller code first.
                    Baselines are trained once per step and never learn from the tests;
                    they continue a prefix by appending their best symbol each time.
  --json            print one JSON object per step and test set (UTF-8) instead of the
                    table: {"step", "steps", "training", "test_set", "test" (its phrases),
                    "split", "top", "positions", "continuations", "continued_symbols",
                    "complete", "sampled", "of_positions", "of_continuations",
                    "build_seconds", "seconds", "peak_memory", "models": [{"model", "top1",
                    "topk", "mrr", "empty", "tied", "recalled", "recall", "agreement"}]}; the
                    program is the model "sentoria", the shares are fractions (null when
                    there was nothing to measure); "build_seconds" is the wall time of the
                    step's database (and the baselines' training), which all its test sets
                    share, "seconds" that of the measures on the set, "peak_memory" the
                    process's peak resident memory in bytes when they ended
  --csv             a header row, then one row per step, test set and model with the same
                    columns
  --details FILE    write to FILE a JSON line per position measured: {"kind": "position",
                    "step", "test_set", "phrase" (from 0), "position" (from 0), "prefix",
                    "code", "symbol", "models": [{"model", "rank" (null: not in the forecast),
                    "tied" (how many symbols share that rank, the true one included: 1 for
                    a baseline, whose order is strict, 0 when not in the forecast), "top":
                    the first K items as forecast --json gives them}]}, and per continuation
                    {"kind": "continuation", "step", "test_set", "phrase", "position",
                    "expected", "models": [{"model", "answer", "recalled", "agreeing"}]};
                    a baseline's "weight" is its count (frequent) or probability (ppm)
  --shard K/N       measure only the K-th of N slices of the work, K counting from 1 (1/4 to
                    4/4), and print with --json, which it needs, one JSON line that holds what
                    a merge needs: every measured position's and continuation's marks, the
                    settings, and a hash of the training and test phrases and the settings
                    ("format": "sentoria-evaluation-shard", "version": 2). Each step deals the
                    test phrases of all its sets to the slices so that they cost about the same
                    (a phrase costs its positions and its continuation's symbols, of the sample
                    when there is one, which every shard draws alike), and a slice builds a
                    step's database only when it has work in it; a slice may get none
  --estimate        measure nothing, but print the plan (steps, databases to build, the test
                    sets' positions and continuations, forecasts) and an estimate of the
                    time: one database grows to each step's size, and on it 3 positions and
                    the first 3 symbols of a continuation of test phrases of the middle cost
                    are timed; a continuation's later symbols often cost less than its first.
                    With --shard, of that slice; with --json, one object
  --merge FILE...   measure nothing, but put the shards of one evaluation together (their
                    files in any order, each of 1/N to N/N once) and print exactly what the
                    run without --shard prints: the table, --json or --csv, but for the times
                    (the sums of the shards') and the peak memory (the largest of theirs). The
                    shards hold the inputs and settings, so no option of the run goes with it.
                    A shard that is
                    missing, given twice, of other inputs or settings, of another version, or
                    incomplete (broken off or cut short) is refused with a message naming its
                    file, and nothing is merged
  --threads N       use at most N threads (see 'sentoria-cli --help')
  --encoding E      the files are written in E: cp1251 (the default) or utf-8
  --summation ORDER the program's forecasts in the exact order (the default) or grouped, as
                    forecast --summation; the baselines are the same either way
  --rules PATTERN   the grades of the training phrases, whatever their lines say: as-is
                    (the default), all (every one a rule, "+"), none (every one a fact), or
                    every:K (the phrases numbered K, 2K, 3K, ... from 1 in their order rules,
                    the others facts; a step of --steps keeps the grades its phrases have in
                    the whole set); the baselines take no grades
  --cp1251          write the table as raw Windows-1251 bytes instead of UTF-8

The default output is the summary table in Russian; each step's part of the output on a test
set (its lines of the table, its JSON object, its CSV rows) is printed as it ends (a shard's
one object at its end). On a terminal, standard error shows the plan first, then the progress
with an estimate of the time left from the first forecasts on (at the pace so far; a later
step's forecasts taken to cost as its phrases' number to the power that the last two steps
show, else 3). Ctrl+C ends the evaluation with what was measured so far: the step broken off
is shown as incomplete ("complete": false) and the tool ends with status 130; a shard so
broken off says "complete": false, and a merge refuses it.

As no forecast depends on the ones before it, the shards of an evaluation, measured by as
many processes or machines (an array job of N tasks, say), merge into the bits of one run.

Every file is read, and the details file created, before anything runs (with --merge, every
shard is read and checked): a file that cannot be used ends the tool with exit status 2 and
no output, and so does a details file that is one of the inputs (the same file under any
name, through links too), which is left as it is.
)";

// Read in both directions, by CommandNamed from word to command and by NameOf back. Help has no
// entry, so the word "help" is refused as an unknown command, and help is asked for with --help
// only. A new command needs an entry here, a case in UsageText and one in the switch that ends
// ParseCommandArguments.
constexpr TCommandName kCommandNames[] = {
    {"selfcheck", TCliCommand::SelfCheck}, {"forecast", TCliCommand::Forecast},
    {"explain", TCliCommand::Explain},     {"continue", TCliCommand::Continue},
    {"anketa", TCliCommand::Anketa},       {"evaluate", TCliCommand::Evaluate},
};

}  // namespace

// The span views a constant array with static lifetime, so a caller may keep it for as long as the
// program runs.
std::span<const TCommandName> CommandNames() {
  return kCommandNames;
}

// Written as an exclusion, unlike the other Takes functions: a command added to the enumeration
// accepts --summation unless it is named here.
bool TakesSummation(TCliCommand command) {
  return command != TCliCommand::SelfCheck && command != TCliCommand::Help;
}

namespace {

// Compares whole words and minds the case, so neither "fore" nor "Forecast" stands for forecast.
TCliCommand CommandNamed(const std::string& name) {
  for (const auto& [commandName, command] : kCommandNames)
    if (name == commandName) return command;
  throw TUsageError("unknown command '" + QuotedForMessage(name) + "'");
}

// The way back from a command to the word typed for it, for error messages. A command that the
// table does not hold, which is Help, gets "help".
std::string NameOf(TCliCommand command) {
  for (const auto& [name, named] : kCommandNames)
    if (named == command) return name;
  return "help";
}

// File names come from the system as bytes; every name, UTF-8 or not, opens the file that the
// shell would open. "-" stays "-": standard input.
QString FileArgument(const std::string& argument) {
  return FileNameFromNative(argument);
}

// Searching backwards from position 0 can match only at the very start, so this is a prefix test.
// A single dash does not count: "-" stays usable as a file name and "-x" as a TEXT. The bare "--"
// does pass the test, so callers that treat it differently have to look for it themselves.
bool IsOption(const std::string& argument) {
  return argument.rfind("--", 0) == 0;
}

// A cursor over the argument list that only moves forward. It keeps a reference to the caller's
// vector, which must outlive it and stay unchanged; in return the strings it hands out are
// references that remain valid while the cursor moves on.
class TArgumentReader {
 public:
  // First is the index of the first word to read; ParseArguments passes 1 to step over the command
  // name.
  TArgumentReader(const std::vector<std::string>& arguments, size_t first)
      : FArguments(arguments), FNext(first) {}

  bool AtEnd() const { return FNext >= FArguments.size(); }
  // Does not check the range, so AtEnd must have been false just before the call.
  const std::string& Take() { return FArguments[FNext++]; }
  // Takes the word after Option as its value. ValueName appears only in the error message, to tell
  // the user what kind of value was expected.
  const std::string& TakeValueOf(const std::string& option, const char* valueName = "FILE") {
    // AtEnd is tested first, since it guards the access behind it. A following word that begins
    // with "--" is not taken as a value: "--db --json" is reported as a --db without its FILE
    // instead of looking for a file called "--json". A file whose name does begin so can be given
    // with a path, as "./--name".
    if (AtEnd() || IsOption(FArguments[FNext]))
      throw TUsageError("option " + option + " needs a " + valueName + " argument");
    return Take();
  }

 private:
  const std::vector<std::string>& FArguments;
  size_t FNext;
};

// The beginning of the message for a bad thread count. It ends inside an open single quote, which
// ThreadsArgument closes after the quoted value.
const std::string kThreadCountRule = ThreadCountRule() + ", not '";

// The value of --threads.
unsigned ThreadsArgument(const std::string& value) {
  // ParseThreadCount decides what a valid count is and the message takes its wording from
  // ThreadCountRule, so no range is repeated in this function.
  const std::optional<unsigned> count = ParseThreadCount(value);
  if (!count)
    throw TUsageError("option --threads needs " + kThreadCountRule + QuotedForMessage(value) + "'");
  return *count;
}

// The value of Option: a decimal whole number from Least up.
int32_t WholeNumberArgument(const std::string& option, const std::string& value, int32_t least) {
  // Holds 32 bits; values that may be larger have converters of their own below, SizesArgument and
  // SampleArgument.
  int32_t number = 0;
  // from_chars skips no blanks and accepts no plus sign, so " 5" and "+5" fail. It stops at the
  // first character that does not fit and reports where, which the next check needs.
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  // Each condition catches something else. The error code covers an empty value and one too large
  // for 32 bits, such as "3000000000"; the end position covers trailing text, as "12x" parses to
  // 12 but stops before the x; the last comparison covers values below the bound, negative ones
  // included, so that "0" fails for --top, whose bound is 1.
  if (error != std::errc() || end != value.data() + value.size() || number < least)
    throw TUsageError("option " + option + " needs a whole number of at least " +
                      std::to_string(least) + ", not '" + QuotedForMessage(value) + "'");
  return number;
}

// Turns "half" or a number of symbols into a split.
TSplit SplitArgument(const std::string& value) {
  // The default constructed TSplit has to mean half, as it is what the word returns.
  if (value == "half") return {};
  try {
    // Zero is allowed and differs from half: "0" gives Half = false and Symbols = 0, so the
    // prefixes begin before a phrase's first symbol.
    return {.Half = false, .Symbols = WholeNumberArgument("--split", value, 0)};
  } catch (const TUsageError&) {
    // The error is thrown anew because the general message speaks of a whole number only and would
    // not tell the user that half is a valid value.
    throw TUsageError("option --split needs half or a whole number of at least 0, not '" +
                      QuotedForMessage(value) + "'");
  }
}

// The value of --test: NAME=FILE when the text before its first "=" is not empty and holds no
// "/", else FILE, which names the set itself.
TCliRequest::TTestFile TestFileArgument(const std::string& value) {
  // Only the first "=" separates, so a later one belongs to the file: "dev=a=b.txt" is the set
  // "dev" with the file "a=b.txt".
  const size_t equals = value.find('=');
  // Without an "=" the position is npos and the name becomes the whole value. That does no harm,
  // as the next condition then returns before the name is used.
  const std::string name = value.substr(0, equals);
  // Three cases make the whole value a file: no "=" at all, an "=" in front as in "=x", and a
  // slash before it as in "./a=b.txt", where the text before it is "./a". The set is then named
  // after the file by a lossy conversion, so a file is not refused for the characters of its name.
  if (equals == std::string::npos || equals == 0 || name.find('/') != std::string::npos)
    return {FileArgument(value), ToCp1251Lossy(FileArgument(value))};
  const std::string file = value.substr(equals + 1);
  // The value still ends in "=" here, so appending FILE to it shows the form wanted: "dev="
  // produces "--test dev=FILE".
  if (file.empty())
    throw TUsageError("option --test needs a FILE after its name: --test " +
                      QuotedForMessage(value) + "FILE");
  // A name that was typed out is converted strictly, unlike one derived from a file. Bytes that
  // are not valid UTF-8 turn into the replacement character, which Windows-1251 does not have, so
  // they are refused as well.
  const std::optional<std::string> cp1251 = ToCp1251(QString::fromUtf8(name));
  if (!cp1251)
    throw TUsageError("the test set name '" + QuotedForMessage(name) +
                      "' holds a character that Windows-1251 cannot hold");
  return {FileArgument(file), *cp1251};
}

// The value of --sizes: rising whole numbers of at least 1, separated by commas.
std::vector<int64_t> SizesArgument(const std::string& value) {
  // Declared to return the vector, though it only throws, so that the loop can leave through a
  // return statement. It keeps one message for every way in which the list can be wrong.
  const auto refuse = [&value]() -> std::vector<int64_t> {
    throw TUsageError(
        "option --sizes needs rising whole numbers of at least 1 separated by commas, not '" +
        QuotedForMessage(value) + "'");
  };
  std::vector<int64_t> sizes;
  // The bound includes the position just past the end, so that an empty last number is seen. For
  // "25,50" Start runs 0, 3, 6 and the loop ends with two sizes. For "25," Start becomes 3, the
  // length of the value, and the empty field found there is refused; an empty value fails in the
  // same way at 0. The result therefore holds at least one size.
  for (size_t start = 0; start <= value.size();) {
    // find returns npos behind the last comma, and the minimum turns that into the end of the
    // value, so the last number needs no special case.
    const size_t comma = std::min(value.find(',', start), value.size());
    int64_t size = 0;
    const char* const first = value.data() + start;
    const char* const last = value.data() + comma;
    // Parses exactly the characters between two commas; a number that does not fit in 64 bits
    // comes back as an error.
    const auto [end, error] = std::from_chars(first, last, size);
    // The comparison with the last size stored demands strictly rising numbers: both "50,25" and
    // "50,50" are refused. The test for an empty vector has to come before it, because back() must
    // not be called on one.
    if (first == last || error != std::errc() || end != last || size < 1 ||
        (!sizes.empty() && size <= sizes.back()))
      return refuse();
    sizes.push_back(size);
    // Steps over the comma. After the last number this gives the length plus one, which ends the
    // loop.
    start = comma + 1;
  }
  return sizes;
}

// The value of --sample: a whole number of at least 1.
int64_t SampleArgument(const std::string& value) {
  // Parsed here in 64 bits rather than with WholeNumberArgument, which would refuse a sample of
  // more than 2147483647 positions.
  int64_t count = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
  if (error != std::errc() || end != value.data() + value.size() || count < 1)
    throw TUsageError("option --sample needs a whole number of at least 1, not '" +
                      QuotedForMessage(value) + "'");
  return count;
}

// The value of --seed: a whole number from 0 to kMaxEvaluationSeed.
uint64_t SeedArgument(const std::string& value) {
  // The unsigned type matters: from_chars accepts no minus sign for it, so "-1" is an error and
  // does not wrap around to a huge seed.
  uint64_t seed = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seed);
  // The upper bound is checked last, once the whole value has been read as a number. A seed of 0
  // passes.
  if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
      seed > kMaxEvaluationSeed)
    throw TUsageError("option --seed needs a whole number from 0 to " +
                      std::to_string(kMaxEvaluationSeed) + ", not '" + QuotedForMessage(value) +
                      "'");
  return seed;
}

// ContinuationChoiceNamed knows the valid words, but the message lists them a second time, so a
// new word has to be added to both.
TContinuationChoice ContinuationsArgument(const std::string& value) {
  if (const std::optional<TContinuationChoice> choice = ContinuationChoiceNamed(value))
    return *choice;
  throw TUsageError("option --continuations needs none, all or sample, not '" +
                    QuotedForMessage(value) + "'");
}

// The value of --shard: K/N with 1 <= K <= N.
TShard ShardArgument(const std::string& value) {
  // The first slash divides the value. In "2/4/8" the second part is "4/8", where parsing stops at
  // the slash, so the value is refused.
  const size_t slash = value.find('/');
  // Both fields are filled by the checks below; the zeros are never returned, since an Index below
  // 1 is refused.
  TShard shard{0, 0};
  // Stores the number and tells whether the digits were one whole number with nothing left over.
  // It does not look at the range, so "-1" passes here and is caught by the bounds on Index.
  const auto whole = [](std::string_view digits, int32_t& number) {
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
  };
  // The test for a missing slash must come first, because the substrings rely on its position.
  // Count needs no lower bound of its own: Index is at least 1 and at most Count. So "2/4" gives
  // Index 2 and Count 4, while "0/4" and "5/4" fail. Index keeps counting from 1 in the request.
  if (slash == std::string::npos || !whole(std::string_view(value).substr(0, slash), shard.Index) ||
      !whole(std::string_view(value).substr(slash + 1), shard.Count) || shard.Index < 1 ||
      shard.Index > shard.Count)
    throw TUsageError("option --shard needs K/N, whole numbers with K from 1 to N, not '" +
                      QuotedForMessage(value) + "'");
  return shard;
}

// Both words must match exactly, so that "utf8" and "UTF-8" are refused.
TFileEncoding EncodingArgument(const std::string& value) {
  if (value == "cp1251") return TFileEncoding::Cp1251;
  if (value == "utf-8") return TFileEncoding::Utf8;
  throw TUsageError("option --encoding needs cp1251 or utf-8, not '" + QuotedForMessage(value) +
                    "'");
}

// The value Log doubles as the mark that no form has been chosen yet. Giving the same option twice
// is therefore accepted, while --json with --csv is refused in either order.
void SetOutputForm(TCliRequest& request, TOutputForm form) {
  if (request.Output != TOutputForm::Log && request.Output != form)
    throw TUsageError("options --json and --csv exclude each other");
  request.Output = form;
}

// Governs only whether --questions is accepted. The switch at the end of ParseCommandArguments
// names the same three commands again, so a further command that takes questions has to be added
// there too.
bool TakesQuestions(TCliCommand command) {
  return command == TCliCommand::Forecast || command == TCliCommand::Explain ||
         command == TCliCommand::Continue;
}

// The value of --summation.
TSummation SummationArgument(const std::string& value) {
  // The words are looked up by SummationNamed, while the message names them on its own.
  if (const std::optional<TSummation> summation = SummationNamed(value)) return *summation;
  throw TUsageError("option --summation needs exact or grouped, not '" + QuotedForMessage(value) +
                    "'");
}

// The value of --rules.
TRulePattern RulesArgument(const std::string& value) {
  // Here the message takes the list of valid forms from kRulePatternNames, so only the constant
  // changes when a pattern is added.
  const std::optional<TRulePattern> pattern = RulePatternNamed(value);
  if (!pattern)
    throw TUsageError(std::string("option --rules needs ") + kRulePatternNames + ", not '" +
                      QuotedForMessage(value) + "'");
  return *pattern;
}

// Opens --max-length and the two --no-stop options. Evaluate is left out although it continues
// phrases too, so these options are unknown to it.
bool TakesAnswerOptions(TCliCommand command) {
  return command == TCliCommand::Continue || command == TCliCommand::Anketa;
}

// Explain is missing on purpose, as its output is JSON without being asked.
bool TakesJson(TCliCommand command) {
  return command == TCliCommand::Forecast || command == TCliCommand::Continue ||
         command == TCliCommand::Anketa || command == TCliCommand::Evaluate;
}

// Each command listed here is in TakesJson too, which is why SetOutputForm has to guard against
// both options being given.
bool TakesCsv(TCliCommand command) {
  return command == TCliCommand::Anketa || command == TCliCommand::Evaluate;
}

bool Is(const TCliRequest& request, TCliCommand command) {
  return request.Command == command;
}

// Whether Argument is an option of an evaluation's run, which a merge takes from its shards
// instead: any but the few of the output and the threads that a merge takes too (an unknown one
// is refused as it is parsed).
bool IsRunOption(const std::string& argument) {
  // The bare "--" only ends the options and is no setting of a run, though IsOption accepts it.
  if (!IsOption(argument) || argument == "--") return false;
  // An option that a merge is to accept must be listed here; any other is reported by
  // CheckEvaluateRequest as not going with --merge.
  for (const char* option : {"--merge", "--json", "--csv", "--cp1251", "--threads"})
    if (argument == option) return false;
  return true;
}

// Checks the evaluate options that depend on each other, and that the test file is given.
void CheckEvaluateRequest(const TCliRequest& request, const std::vector<std::string>& positional,
                          const std::string& runOption) {
  // A merge and a run are checked separately. Positional words mean the shards' files for a merge,
  // and are an error for a run. The early return keeps a merge away from the checks that follow,
  // which would ask it for --test.
  if (request.Merge) {
    if (!runOption.empty())
      throw TUsageError("option " + runOption +
                        " does not go with --merge: the shards hold the inputs and settings of "
                        "their evaluation");
    if (positional.empty()) throw TUsageError("evaluate --merge needs the shards' FILEs");
    return;
  }
  // From here on the request is a run, so a stray word is most likely a test file given without
  // its option.
  if (!positional.empty()) throw TUsageError("evaluate takes no TEXT arguments");
  if (request.TestFiles.empty()) throw TUsageError("evaluate needs its test phrases: --test FILE");
  // Compares each name with those before it. A set without a name of its own is called after its
  // file, so "--test a.txt --test a.txt" is refused too; with two different names the same file
  // may be given twice. The names are held in Windows-1251 and are converted back to UTF-8 for the
  // message.
  for (size_t i = 0; i < request.TestFiles.size(); ++i)
    for (size_t before = 0; before < i; ++before)
      if (request.TestFiles[before].Name == request.TestFiles[i].Name)
        throw TUsageError("the test set name '" +
                          QuotedForMessage(FromCp1251(request.TestFiles[i].Name).toStdString()) +
                          "' is given twice: name each set, --test NAME=FILE");
  // An empty Sizes means that the option was not given, which holds because SizesArgument never
  // returns an empty list.
  if (request.Steps && !request.Sizes.empty())
    throw TUsageError("options --steps and --sizes exclude each other");
  // Seed is an optional, so an explicit "--seed 0" is told apart from no seed and refused here as
  // well when --sample is missing.
  if (request.Seed && !request.Sample) throw TUsageError("option --seed needs --sample N");
  // An estimate is exempt: with --shard it only plans that slice and may print text. Without
  // --estimate both the default log form and --csv are refused.
  if (request.Shard && !request.Estimate && request.Output != TOutputForm::Json)
    throw TUsageError("option --shard needs --json: a shard prints what a merge needs as JSON");
  if (request.Estimate && request.Output == TOutputForm::Csv)
    throw TUsageError("option --estimate prints its plan as text or with --json, not --csv");
  // The details are written per position measured, and an estimate would have none to write.
  if (request.Estimate && request.DetailsFile)
    throw TUsageError("option --estimate measures nothing: it does not go with --details");
  // The baselines are checked together, after the walk over the arguments, because a model given
  // twice shows only in the whole list. The exception is turned into a usage error, so that a bad
  // name ends like any other wrong option.
  try {
    CheckBaselineNames(request.Baselines);
  } catch (const std::invalid_argument& error) {
    throw TUsageError(QuotedForMessage(error.what()));
  }
  // An optional without a value equals no name, so the comparison is false when --details was not
  // given. The name "-" stands for input throughout this tool and cannot serve for a file to be
  // written.
  if (request.DetailsFile == kStandardInput)
    throw TUsageError("option --details needs a file name, not standard input");
}

// Needs a list that is not empty, which ParseArguments has made sure of, as the search starts
// behind the command name. It looks at the words without parsing them, so --help wins over any
// mistake beside it: "forecast --bogus --help" prints the help.
bool AsksForHelp(const std::vector<std::string>& arguments) {
  // Only the words before the first "--" count, so that "forecast -- --help" asks the question
  // "--help". When there is no "--", this is the end of the list and the search covers all the
  // words.
  const auto end = std::find(arguments.begin() + 1, arguments.end(), "--");
  return std::find(arguments.begin() + 1, end, "--help") != end;
}

// The options that take one value: each may be given once, as a second value could only
// contradict the first or repeat it.
constexpr const char* kSingleValuedOptions[] = {
    "--threads", "--questions",     "--encoding", "--summation", "--max-length",
    "--split",   "--top",           "--steps",    "--sizes",     "--sample",
    "--seed",    "--continuations", "--details",  "--shard",     "--rules"};

// Compares text, not pointers, since one side is a std::string. A new option with a single value
// has to be added to the list, or a second value would replace the first without a message.
// Options without a value are not listed, as repeating them changes nothing.
bool IsSingleValued(const std::string& option) {
  return std::find_if(std::begin(kSingleValuedOptions), std::end(kSingleValuedOptions),
                      [&](const char* name) { return option == name; }) !=
         std::end(kSingleValuedOptions);
}

// Works in two stages: the loop fills the request option by option, then the switch checks what
// only the complete request can show. Most conditions in the chain also test the command, so an
// option that belongs to another command falls through to the end and is reported as unknown.
void ParseCommandArguments(TArgumentReader& reader, TCliRequest& request) {
  // Set by the first "--" and never cleared; every later word is positional, whatever it looks
  // like.
  bool optionsEnded = false;
  std::vector<std::string> positional;
  std::vector<std::string> given;  // the single-valued options so far
  std::string runOption;           // the first option of an evaluation's run given
  while (!reader.AtEnd()) {
    // A reference into the argument list, not into the reader, so it still names the option after
    // the reader has moved on to the value.
    const std::string& argument = reader.Take();
    // Tested before the value is read, so a repeated option is reported as such even when its
    // second value is wrong too.
    if (!optionsEnded && IsSingleValued(argument)) {
      if (std::find(given.begin(), given.end(), argument) != given.end())
        throw TUsageError("option " + argument + " is given twice");
      given.push_back(argument);
    }
    // Only remembered here and judged in CheckEvaluateRequest, because --merge may still follow:
    // in "evaluate --top 3 --merge a.json" the option comes first. Values are not mistaken for
    // options, as TakeValueOf consumes them before the loop goes round again.
    if (!optionsEnded && runOption.empty() && Is(request, TCliCommand::Evaluate) &&
        IsRunOption(argument))
      runOption = argument;
    // A word without a leading "--" is positional at any place among the options. This includes
    // the empty string, which lets a question be empty.
    if (optionsEnded || !IsOption(argument)) {
      positional.push_back(argument);
    } else if (argument == "--") {
      // The mark itself is not stored. A second "--" arrives with the flag already set and is kept
      // as a positional word.
      optionsEnded = true;
    } else if (argument == "--cp1251") {
      request.Cp1251Output = true;
    } else if (argument == "--threads") {
      request.Threads = ThreadsArgument(reader.TakeValueOf(argument, "number N"));
    } else if (argument == "--summary" && request.Command == TCliCommand::SelfCheck) {
      request.Summary = true;
    } else if (argument == "--db" && request.Command != TCliCommand::SelfCheck) {
      // Appended in the order given, which matters because the databases are loaded in that order
      // into one.
      request.DataBaseFiles.push_back(FileArgument(reader.TakeValueOf(argument)));
    } else if (argument == "--questions" && TakesQuestions(request.Command)) {
      request.QuestionsFile = FileArgument(reader.TakeValueOf(argument));
    } else if (argument == "--json" && TakesJson(request.Command)) {
      SetOutputForm(request, TOutputForm::Json);
    } else if (argument == "--csv" && TakesCsv(request.Command)) {
      SetOutputForm(request, TOutputForm::Csv);
    } else if (argument == "--encoding" && request.Command != TCliCommand::SelfCheck) {
      request.Encoding = EncodingArgument(reader.TakeValueOf(argument, "cp1251|utf-8"));
    } else if (argument == "--summation" && TakesSummation(request.Command)) {
      request.Summation = SummationArgument(reader.TakeValueOf(argument, "summation ORDER"));
    } else if (argument == "--rules" && request.Command != TCliCommand::SelfCheck) {
      request.Rules = RulesArgument(reader.TakeValueOf(argument, "PATTERN"));
    } else if (argument == "--max-length" && TakesAnswerOptions(request.Command)) {
      // The word "answer" sets only the flag and leaves the numeric limit at its default; a number
      // sets the limit and leaves the flag false. Whether "answer" may stand without --pairs
      // depends on the command and is decided in the switch below.
      const std::string& value = reader.TakeValueOf(argument, "number N");
      request.MaxLengthOfAnswer = value == "answer";
      if (!request.MaxLengthOfAnswer)
        request.Limits.MaxLength = WholeNumberArgument(argument, value, 1);
    } else if (argument == "--pairs" && Is(request, TCliCommand::Continue)) {
      request.Pairs = true;
    } else if (argument == "--test" && Is(request, TCliCommand::Evaluate)) {
      request.TestFiles.push_back(TestFileArgument(reader.TakeValueOf(argument, "[NAME=]FILE")));
    } else if (argument == "--split" && Is(request, TCliCommand::Evaluate)) {
      request.Split = SplitArgument(reader.TakeValueOf(argument, "half|N"));
    } else if (argument == "--top" && Is(request, TCliCommand::Evaluate)) {
      // The order in which the two arguments of the call are evaluated does not matter: the name
      // is a reference to its own element, and moving the reader does not change it.
      request.Top = WholeNumberArgument(argument, reader.TakeValueOf(argument, "number K"), 1);
    } else if (argument == "--steps" && Is(request, TCliCommand::Evaluate)) {
      request.Steps = WholeNumberArgument(argument, reader.TakeValueOf(argument, "number N"), 1);
    } else if (argument == "--sizes" && Is(request, TCliCommand::Evaluate)) {
      request.Sizes = SizesArgument(reader.TakeValueOf(argument, "N,N,..."));
    } else if (argument == "--sample" && Is(request, TCliCommand::Evaluate)) {
      request.Sample = SampleArgument(reader.TakeValueOf(argument, "number N"));
    } else if (argument == "--seed" && Is(request, TCliCommand::Evaluate)) {
      request.Seed = SeedArgument(reader.TakeValueOf(argument, "number S"));
    } else if (argument == "--continuations" && Is(request, TCliCommand::Evaluate)) {
      request.Continuations =
          ContinuationsArgument(reader.TakeValueOf(argument, "none|all|sample"));
    } else if (argument == "--estimate" && Is(request, TCliCommand::Evaluate)) {
      request.Estimate = true;
    } else if (argument == "--baseline" && Is(request, TCliCommand::Evaluate)) {
      // Kept as typed. CheckEvaluateRequest checks the names once the list is complete.
      request.Baselines.push_back(reader.TakeValueOf(argument, "NAME"));
    } else if (argument == "--details" && Is(request, TCliCommand::Evaluate)) {
      request.DetailsFile = FileArgument(reader.TakeValueOf(argument));
    } else if (argument == "--shard" && Is(request, TCliCommand::Evaluate)) {
      request.Shard = ShardArgument(reader.TakeValueOf(argument, "K/N"));
    } else if (argument == "--merge" && Is(request, TCliCommand::Evaluate)) {
      // A flag without a value of its own: the shards' files are the positional words, so they may
      // stand before or after it and among other options.
      request.Merge = true;
    } else if (argument == "--no-stop-on-point" && TakesAnswerOptions(request.Command)) {
      request.Limits.StopOnPoint = false;
    } else if (argument == "--no-stop-on-repeat" && TakesAnswerOptions(request.Command)) {
      request.Limits.StopOnRepeat = false;
    } else {
      // Also reached by a known option that the command does not take, as in "selfcheck --db
      // a.txt".
      throw TUsageError("unknown option " + QuotedForMessage(argument));
    }
  }
  // The meaning of the positional words depends on the command, so they are handed over only now
  // that all the words have been read.
  switch (request.Command) {
    case TCliCommand::SelfCheck:
      if (!positional.empty()) throw TUsageError("selfcheck takes no arguments");
      break;
    case TCliCommand::Forecast:
    case TCliCommand::Explain:
    case TCliCommand::Continue:
      // The texts are passed on as the bytes that were typed; no conversion to Windows-1251
      // happens here.
      request.Texts = positional;
      // Counts words, not characters: the command with a single empty TEXT is a valid request for
      // the empty question.
      if (request.Texts.empty() && !request.QuestionsFile)
        throw TUsageError(NameOf(request.Command) +
                          " needs a question: --questions FILE or a TEXT");
      // Only continue accepts --pairs, so the checks on Pairs never fire for the other two
      // commands. "continue --pairs" alone has already been refused above for lack of any
      // question; this check is reached when a TEXT was given but no file.
      if (request.Pairs && !request.QuestionsFile)
        throw TUsageError("option --pairs needs the pairs' file: --questions FILE");
      if (request.Pairs && !request.Texts.empty())
        throw TUsageError("continue --pairs takes its questions from the --questions file only");
      // Without pairs there is no answer to take the length from. Forecast and explain cannot get
      // here with the flag set, as they do not accept --max-length.
      if (request.MaxLengthOfAnswer && !request.Pairs)
        throw TUsageError("option --max-length answer needs question/answer pairs: --pairs");
      break;
    case TCliCommand::Evaluate:
      // Has to run before the positional words are copied: it refuses them for a run, so
      // MergeFiles stays empty unless --merge was given.
      CheckEvaluateRequest(request, positional, runOption);
      for (const std::string& file : positional) request.MergeFiles.push_back(FileArgument(file));
      break;
    case TCliCommand::Anketa:
      // Exactly one, so a second questionnaire is refused rather than ignored.
      if (positional.size() != 1) throw TUsageError("anketa takes exactly one questionnaire FILE");
      request.AnketaFile = FileArgument(positional.front());
      break;
    // Not reached through ParseArguments, as CommandNamed cannot return Help; the case keeps the
    // switch complete over the commands.
    case TCliCommand::Help:
      break;
  }
}

}  // namespace

// The first element must be the command itself, without the program's name before it. The request
// returned is either one for help or one that passed all the checks of this stage; whether the
// files can be read is not known yet.
TCliRequest ParseArguments(const std::vector<std::string>& arguments) {
  TCliRequest request;
  if (arguments.empty()) throw TUsageError("no command given");
  // Returns the request as constructed, so its default values have to stand for the general help.
  if (arguments.front() == "--help") return request;
  const TCliCommand command = CommandNamed(arguments.front());
  // Comes before any option is parsed. Only HelpTopic is set, and Command keeps its default, so
  // that the command is not run.
  if (AsksForHelp(arguments)) {
    request.HelpTopic = command;
    return request;
  }
  request.Command = command;
  TArgumentReader reader(arguments, 1);
  ParseCommandArguments(reader, request);
  // Gathers every name that will be read, whichever option it came from, to count the uses of "-"
  // across them. The details file is left out, as it is written, and "-" was refused for it
  // earlier.
  std::vector<QString> files = request.DataBaseFiles;
  if (request.QuestionsFile) files.push_back(*request.QuestionsFile);
  if (request.Command == TCliCommand::Anketa) files.push_back(request.AnketaFile);
  for (const TCliRequest::TTestFile& test : request.TestFiles) files.push_back(test.Path);
  files.insert(files.end(), request.MergeFiles.begin(), request.MergeFiles.end());
  // Standard input can be consumed once, so "--db - --questions -" is refused here, before the
  // second reader would find nothing left.
  if (std::count(files.begin(), files.end(), kStandardInput) > 1)
    throw TUsageError("standard input (\"-\") can be read only once");
  return request;
}

// An explicit --threads wins, and the environment is then not even read, so a bad value there does
// not matter. Without the option the result may be empty, which leaves the number to the caller.
// ParseArguments does not call this, so parsing and help do not depend on the environment.
std::optional<unsigned> ThreadCount(const TCliRequest& request) {
  if (request.Threads) return *request.Threads;
  try {
    return ThreadCountOfEnvironment();
  } catch (const TThreadCountError& error) {
    // Reports a bad environment value as a usage error, the same kind of failure as a bad
    // --threads.
    throw TUsageError(error.what());
  }
}

// Copies the literal into a string. The switch has no default branch, so that a compiler can warn
// about a command without a case; Help leaves the switch and gets the general text below.
std::string UsageText(TCliCommand topic) {
  switch (topic) {
    case TCliCommand::SelfCheck:
      return kSelfCheckUsage;
    case TCliCommand::Forecast:
      return kForecastUsage;
    case TCliCommand::Explain:
      return kExplainUsage;
    case TCliCommand::Continue:
      return kContinueUsage;
    case TCliCommand::Anketa:
      return kAnketaUsage;
    case TCliCommand::Evaluate:
      return kEvaluateUsage;
    case TCliCommand::Help:
      break;
  }
  return kOverallUsage;
}
