#include "tools/publish/release/release_rules.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "core/errors.h"
#include "core/text.h"
#include "net/http_client.h"
#include "tools/publish/release/refusal_text.h"

namespace vexa::publish {
namespace {

using Json = nlohmann::json;

// One thing a launcher refuses: its message, then the lines naming what it concerns.
struct Problem {
  std::string message;
  std::vector<std::string> lines;
};

// The running version the launcher section is read against: every real launcher build is newer.
constexpr char OldestLauncherVersion[] = "0.0.0";

// A malformed document: the launcher's generic message, then the JSON library's detail.
std::string JsonErrorText(const Json::exception& error) {
  return ToUtf8(DescribeError(error)) + " (" + error.what() + ")";
}

std::string MalformedText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Json::exception& jsonError) {
    return JsonErrorText(jsonError);
  }
}

// The refusals under their rules' messages, each rule once, in the order the rules first refuse.
void AddRefusals(const std::vector<ReleaseRefusal>& refusals, std::vector<Problem>& problems) {
  std::vector<std::pair<ReleaseRule, std::vector<ReleaseRefusal>>> byRule;
  for (const ReleaseRefusal& refusal : refusals) {
    auto group = std::find_if(byRule.begin(), byRule.end(), [&](const auto& g) { return g.first == refusal.rule; });
    if (group == byRule.end()) group = byRule.insert(byRule.end(), {refusal.rule, {}});
    group->second.push_back(refusal);
  }
  for (const auto& [rule, ofRule] : byRule) problems.push_back({ReleaseRuleMessage(rule), RefusalLines(rule, ofRule)});
}

std::string ProblemsText(const std::vector<Problem>& problems) {
  std::string text;
  for (const Problem& problem : problems) {
    if (!text.empty()) text += "\n";
    text += RefusalText(problem.message, problem.lines);
  }
  return text;
}

}  // namespace

CheckedRelease CheckReleaseDocument(Json document) {
  CheckedRelease checked;
  std::vector<Problem> problems;

  std::vector<ReleaseRefusal> product;
  try {
    CheckReleaseProduct(document, product);
  } catch (const Json::exception& error) {
    // Without a schema and a product it is no release list: nothing else is worth judging.
    ThrowError(JsonErrorText(error));
  }
  AddRefusals(product, problems);

  try {
    LauncherCheck launcher = CheckLauncherSection(document, OldestLauncherVersion);
    if (launcher.refusal) {
      problems.push_back({LauncherRuleMessage(launcher.refusal->rule), LauncherRefusalLines(*launcher.refusal)});
    } else if (!launcher.offer) {
      problems.push_back(
          {"The launcher version in the release list must be above 0.0.0: no launcher ever installs 0.0.0.", {}});
    } else {
      checked.launcher = std::move(*launcher.offer);
    }
  } catch (const Json::exception& error) {
    problems.push_back({JsonErrorText(error), {}});
  }

  try {
    ReleaseCheck files = CheckRelease(document);
    // The product's refusals lead the list already.
    std::erase_if(files.refusals, [](const ReleaseRefusal& refusal) { return refusal.rule == ReleaseRule::Product; });
    AddRefusals(files.refusals, problems);
    if (files.malformed) problems.push_back({MalformedText(files.malformed), {}});
    checked.release = std::move(files.release);
  } catch (const Json::exception& error) {
    problems.push_back({JsonErrorText(error), {}});
  }

  if (const std::optional<ReleaseRefusal> serial = CheckReleaseSerial(document)) {
    AddRefusals({*serial}, problems);
  } else {
    checked.serial = ReadReleaseSerial(document);
  }

  if (!problems.empty()) ThrowError(ProblemsText(problems));
  checked.document = std::move(document);
  return checked;
}

CheckedRelease CheckReleaseList(std::string_view text) {
  if (text.size() > ReleaseListLimit) ThrowError(ReleaseListTooLargeMessage);
  Json document;
  try {
    document = ParseReleaseText(text);
  } catch (const Json::exception& error) {
    ThrowError(JsonErrorText(error));
  }
  return CheckReleaseDocument(std::move(document));
}

}  // namespace vexa::publish
