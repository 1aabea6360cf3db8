// The closest word, for "did you mean".
#include <CLI/CLI.hpp>

#include <algorithm>

#include "tools/closest.h"

namespace cli {

// Finds the candidate that a mistyped word most likely meant and puts it into error texts. closest
// scores each candidate by edit distance, with shortcuts for prefixes and shortened words;
// didYouMean wraps the result in a phrase or leaves it empty; choices builds a CLI11 check that
// adds this phrase when a value is not in its list.
std::string closest(const std::string &word, const std::vector<std::string> &candidates) {
  // Edit distance, with a swap of two neighbours counted as one edit.
  auto distance = [](const std::string &a, const std::string &b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
      for (size_t j = 1; j <= b.size(); ++j) {
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    return d[a.size()][b.size()];
  };
  // Leading dashes of options are not compared.
  auto bare = [](const std::string &s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); };
  const std::string w = bare(word);
  std::string best;
  // A candidate has to come in below this: six letters give 3, so two edits pass; five letters or
  // fewer give 2, so one edit passes.
  size_t bestDistance = std::max<size_t>(1, w.size() / 3) + 1;
  // A word with letters left out, in order ("dgst" of "digest").
  auto within = [](const std::string &part, const std::string &whole) {
    size_t at = 0;
    for (char ch : whole)
      if (at < part.size() && part[at] == ch) ++at;
    return at == part.size();
  };
  for (const std::string &c : candidates) {
    size_t dist = distance(w, bare(c));
    bool prefix = w.size() >= 2 && bare(c).rfind(w, 0) == 0;
    // dgst is two edits from digest but four letters allow one, so the match by letters in order
    // brings the distance down to 1.
    bool shortened = w.size() >= 3 && !w.empty() && !bare(c).empty() && w[0] == bare(c)[0] && within(w, bare(c));
    if (prefix || shortened) dist = std::min<size_t>(dist, 1);
    // Strictly less keeps the earlier candidate on a tie.
    if (dist < bestDistance) {
      bestDistance = dist;
      best = c;
    }
  }
  return best;
}

std::string didYouMean(const std::string &word, const std::vector<std::string> &candidates) {
  std::string near = closest(word, candidates);
  return near.empty() ? std::string() : "; did you mean \"" + near + "\"?";
}

CLI::Validator choices(const std::vector<std::string> &names) {
  std::string list;
  for (const std::string &n : names) list += (list.empty() ? "" : ",") + n;
  // The lambda holds its own copies of names and list, since it runs at parsing, after choices has
  // returned.
  return CLI::Validator(
      [names, list](std::string &value) -> std::string {
        if (std::find(names.begin(), names.end(), value) != names.end()) return std::string();
        return "\"" + value + "\" is not one of " + list + didYouMean(value, names);
      },
      "{" + list + "}");
}

}  // namespace cli
