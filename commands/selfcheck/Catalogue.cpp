/*
 * Holds the built-in table of self-check entries and builds it once, on first use. Small factory
 * functions wrap each row as a check, a series or a blank line and convert its texts from UTF-8 to
 * Windows-1251 on the way in. Rows keep their order, which is the order in which the battery runs
 * and reports them.
 */
#include "commands/selfcheck/Catalogue.h"

#include "text/Cp1251Literal.h"

namespace {

using TTraining = std::vector<std::string>;

// The table below is written in UTF-8; the battery works on Windows-1251.
TTraining Cp1251All(const TTraining& training) {
  // The conversion matters beyond display, because a series is later cut into checks byte by byte.
  // In Windows-1251 the answer "мама мыла раму." is 15 bytes and gives 15 checks, while in UTF-8
  // each Cyrillic letter would be split in two.
  TTraining converted;
  for (const std::string& text : training) converted.push_back(Cp1251(text));
  return converted;
}

// The label is used as written, so it must be kept in step with the training, question and
// accepted symbols by hand. A series has its labels composed from its data instead.
TCatalogueEntry Check(const std::string& label, const TTraining& training,
                      const std::string& question, const std::string& accepted) {
  return TCheckCase{Cp1251(label), Cp1251All(training), Cp1251(question), Cp1251(accepted)};
}

TCatalogueEntry Series(const std::string& title, const TTraining& training,
                       const std::string& prefix, const std::string& answer) {
  return TSeries{Cp1251(title), Cp1251All(training), Cp1251(prefix), Cp1251(answer)};
}

TCatalogueEntry Blank() {
  return TBlankLine{};
}

std::vector<TCatalogueEntry> BuildCatalogue() {
  // Training sets used by more than one entry.
  const TTraining abcdef = {"abcdef1"};
  const TTraining sabat = {"sabat1", "scbct1"};
  // The last digit of each string is its grade, not part of the phrase: here three phrases have
  // grade 0 and two have grade 1. A string added without a final 0 or 1 ends the process when its
  // check runs.
  const TTraining swap11 = {"sazbt0", "sczdt0", "sXzYt0", "wbqae1", "wdqce1"};
  // Differs from the set above only in its third string, where "012" and "345" take the places of
  // the single symbols "X" and "Y".
  const TTraining swap1n = {"sazbt0", "sczdt0", "s012z345t0", "wbqae1", "wdqce1"};
  const TTraining sABbABt = {"sABbABt1", "sCDbCDt1"};
  const TTraining swapnn = {"sABzCDt0", "sEFzGHt0", "sXYzZTt0", "wCDqABe1", "wGHqEFe1"};

  // An accepted text of several symbols, such as "XYZ", lists alternatives for one position, as
  // its label {X|Y|Z} shows. In a series the last argument is instead a sequence: "wY" with "qXe"
  // asks "wY", "wYq" and "wYqX" in turn. Blank entries only separate groups in the report, but
  // they count as lines there and so shift the progress positions after them.
  return {
      Check("0. Первый символ", abcdef, "", "a"),
      Check("0. abcde abc|d", abcdef, "abc", "d"),
      Blank(),
      Check("1:1. abcdef aXc|d", abcdef, "aXc", "d"),
      Series("1:1.", sabat, "sX", "bXt"),
      Series("1:1.", swap11, "wY", "qXe"),
      Series("1:1.", swap11, "wY", "qXe"),
      Blank(),
      Check("1:n. abcdef aXYZc|d", abcdef, "aXYZc", "d"),
      Check("1:n. sabat sXYZ|b", sabat, "sXYZ", "b"),
      Check("1:n. sabat sXYZb|{X|Y|Z}", sabat, "sXYZb", "XYZ"),
      Check("1:n. sabat sXYZbXYZ|t", sabat, "sXYZbXYZ", "t"),
      Series("1:n.", {"sAz0", "sBz0", "sXYZz0", "wAqye1", "wBqye1"}, "wXYZ", "qye"),
      Check("1:n. sazbt...wbqae s012z345t...w345|q", swap1n, "w345", "q"),
      Check("1:n. sazbt...wbqae s012z345t...w345q|{0|1|2}", swap1n, "w345q", "012"),
      Check("1:n. sazbt...wbqae s012z345t...w345q012|e", swap1n, "w345q012", "e"),
      Blank(),
      Check("n:1. abcdef aXd|e", abcdef, "aXd", "e"),
      Series("n:1.", sABbABt, "sX", "bXt"),
      Series("n:1.", {"sABz0", "sCDz0", "sXz0", "wABqye1", "wCDqye1"}, "wX", "qye"),
      Series("n:1.", {"sABzCDt0", "sEFzGHt0", "sXzYt0", "wCDqABe1", "wGHqEFe1"}, "wY", "qXe"),
      Blank(),
      Check("n:n. abcdef aXYd|e", abcdef, "aXYd", "e"),
      Series("n:n.", sABbABt, "sXY", "bXYt"),
      Series("n:n.", swapnn, "wZT", "qXYe"),
      Blank(),
      Series("n:n.", {"f(ABCD)=ABCD.1", "f(EFGH)=EFGH.1"}, "f(g(z))=", "g(z)."),
      Blank(),
      Series("n:m.", {"sABbABt1", "sCDEFbCDEFt1"}, "sXYZ", "bXYZt"),
      Series("n:m.", {"sABzCDt0", "sEFGHzIJKLt0", "sXYZz123t0", "wCDqABe1", "wIJKLqEFGHe1"}, "w123",
             "qXYZe"),
      Blank(),
      Series("inverse", {"sABCbCBAt1", "sDEFbFEDt1"}, "sXYZ", "bZYXt"),
      Blank(),
      Series("star", {"sABCbA*B*Ct1", "sDEFbD*E*Ft1"}, "sXYZ", "bX*Y*Zt"),
      Blank(),
      Series("c-row 1:1.",
             {"1A2B30", "4B5C60", "7C8A91", "1D2E30", "4E5F60", "7F8D91", "1x2y30", "4y5z60"}, "7z",
             "8x9"),
      Blank(),
      Series("c-fork 1:1.",
             {"1x2y3z40", "5a6x70", "8c9y00", "SaBcQzT1", "1i2j3k40", "5m6i70", "8n9j00",
              "SmBnQkT1", "1d2e3f40", "5g6d70", "8h9e00"},
             "SgBh", "QfT"),
      Blank(),
      Series("rama",
             {"мыла(нина,ваза)=нина мыла вазу.1", "мыла(вика,рука)=вика мыла руку.1",
              "мыла(анна,вилка)=анна мыла вилку.1"},
             "мыла(мама,рама)=", "мама мыла раму."),
  };
}

}  // namespace

const std::vector<TCatalogueEntry>& Catalogue() {
  // The static local is initialised once, even with concurrent first calls, and the reference
  // stays valid until the program's static objects are destroyed.
  static const std::vector<TCatalogueEntry> catalogue = BuildCatalogue();
  return catalogue;
}
