/*
 * Answers questions about a filled TUpdateOptions by walking cOPTIONS: GivenValue turns an
 * option's field into an optional string, and the other lookups pick the rows whose flag applies
 * and whose option was given. Results therefore follow the table's order, not the order typed.
 */
#include "cli/contract/uOptionTable.h"

#include <algorithm>

namespace vortel::cli {

const TOptionSpec& Spec(TOption option) {
  // Every option has its row: the table test checks it.
  return *std::ranges::find(cOPTIONS, option, &TOptionSpec::option);
}

std::string Flag(TOption option) { return "--" + std::string(Spec(option).sName); }

std::optional<std::string> GivenValue(const TUpdateOptions& options, TOption option) {
  // A set switch gives an empty string rather than none, so presence is told by the optional
  // itself, not by its text.
  const auto flag = [](bool bSet) { return bSet ? std::optional<std::string>("") : std::nullopt; };
  switch (option) {
    case TOption::Port: return options.port;
    case TOption::All: return flag(options.bAll);
    case TOption::Record: return options.sRecord.empty() ? std::nullopt : std::optional(options.sRecord);
    case TOption::File: return options.sFile.empty() ? std::nullopt : std::optional(options.sFile);
    case TOption::ReadInfoOnly: return flag(options.bReadInfoOnly);
    case TOption::NoClassCheck: return flag(options.bNoClassCheck);
    case TOption::ClearsMemory: return flag(options.bClearsMemory);
    case TOption::Yes: return flag(options.bYes);
    case TOption::Json: return flag(options.bJson);
    case TOption::MaxRepeats:
      return options.maxRepeats ? std::optional(std::to_string(*options.maxRepeats)) : std::nullopt;
    // Options without a field in TUpdateOptions, such as Since or Last, read as not given.
    default: return std::nullopt;
  }
}

std::optional<TOption> InternalOnlyOption(const TUpdateOptions& options) {
  for (const TOptionSpec& spec : cOPTIONS)
    if (spec.bInternalOnly && GivenValue(options, spec.option)) return spec.option;
  return std::nullopt;
}

std::vector<std::string> PassedOnArguments(const TUpdateOptions& options) {
  std::vector<std::string> args;
  for (const TOptionSpec& spec : cOPTIONS) {
    if (!spec.bPassedOn) continue;
    const std::optional<std::string> value = GivenValue(options, spec.option);
    if (!value) continue;
    args.push_back(Flag(spec.option));
    // A switch goes out as its flag alone; its empty value would reach the child as an extra
    // argument.
    if (!spec.sValue.empty()) args.push_back(*value);
  }
  return args;
}

}  // namespace vortel::cli
