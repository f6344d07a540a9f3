#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "version/product_version.h"

namespace velmora::cli {
namespace {

// Lists each option once by all its names, without the parser's notation for
// the value a negated flag stores.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* option, bool positional) const override {
    if (positional) return CLI::Formatter::make_option_name(option, positional);
    std::vector<std::string> names;
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return CLI::detail::join(names, ", ");
  }
};

const CLI::Validator kAtLeastOne(
    [](std::string& value) -> std::string {
      unsigned parsed = 0;
      const char* end = value.data() + value.size();
      const auto [stop, failure] = std::from_chars(value.data(), end, parsed);
      if (failure != std::errc{} || stop != end || parsed == 0)
        return "'" + value + "' is not a whole number of 1 or more";
      return {};
    },
    "");

// A folder, or a path where one can be made once the run goes ahead.
const CLI::Validator kFolder([](std::string& value) { return convert::FolderRefusal(value); }, "");

// Edits that turn one name into the other, for suggesting what was meant.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The options meant by a name given short of their whole name, or mistyped
// by a letter or two.
std::vector<std::string> MeantOptions(const std::string& given, const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  std::vector<std::string> starting;
  if (given.size() > 3 && given.starts_with("--")) {
    for (const std::string& name : names) {
      if (name.starts_with(given)) starting.push_back(name);
    }
  }
  if (!starting.empty()) return starting;
  // Only a near miss is worth suggesting.
  std::string closest;
  std::size_t best = 3;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(given, name);
    if (distance < best) {
      best = distance;
      closest = name;
    }
  }
  if (closest.empty()) return {};
  return {closest};
}

// The words a flag may be given as its value, as in --force=yes.
bool IsFlagWord(const std::string& word) {
  for (const char* flag : {"true", "false", "on", "off", "yes", "no", "1", "0"}) {
    if (word == flag) return true;
  }
  return false;
}

std::string UnknownOptions(const std::vector<std::string>& unknown, const CLI::App& app) {
  const std::string& first = unknown.front();
  std::string message = "unknown option '" + first + "'";
  const std::vector<std::string> meant = MeantOptions(first, app);
  for (std::size_t i = 0; i < meant.size() && i < 3; ++i) {
    message += i == 0 ? " (did you mean '" : i + 1 == std::min<std::size_t>(meant.size(), 3) ? "' or '" : "', '";
    message += meant[i];
  }
  if (!meant.empty()) message += "'?)";
  if (unknown.size() > 1)
    message += ", and " + std::to_string(unknown.size() - 1) + " more argument" + (unknown.size() > 2 ? "s" : "") +
               " not understood";
  return message;
}

// The parser's messages, in words a user of this program reads.
std::string UsageMessage(const CLI::ParseError& error, const CLI::App& app) {
  // A mistyped option is why anything else went wrong, so it is named first.
  if (const auto unknown = app.remaining(); !unknown.empty()) return UnknownOptions(unknown, app);
  if (dynamic_cast<const CLI::RequiredError*>(&error)) return "no input given; name one or more GYM, VGM or VGZ logs";
  // The values refused by a check: its own message, after the option's name.
  return error.what();
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& args) {
  ParsedArguments parsed;
  CommandLine& command = parsed.Command;
  CLI::App app{"Converts GYM, VGM and VGZ logs of the YM2612 and SN76489 into Standard MIDI Files.", "velmora-convert"};
  app.formatter(std::make_shared<HelpFormatter>());
  app.set_version_flag("-V,--version", std::string(kProductName) + " " + kProductVersion);
  app.add_option("INPUT", command.Inputs, "GYM, VGM or VGZ logs to convert")->required()->type_name("FILE");
  app.add_option("-o,--output", command.Output, "output file for a single input ('-' for standard output)")
      ->type_name("FILE");
  app.add_option("--output-dir", command.OutputDir, "folder for the output files")
      ->type_name("DIR")
      ->check(kFolder);
  app.add_flag("-f,--force", command.Force, "replace output files that already exist");
  app.add_option("-j,--jobs", command.Jobs, "convert up to N inputs at once (default: the number of processors the program may use)")
      ->type_name("N")
      ->check(kAtLeastOne);
  // The conversion options, from their table: each bound to a value of its
  // own here, taken into the choices once the parse has checked them all.
  const std::span<const convert::OptionEntry> table = convert::ConversionOptions();
  const convert::Choices defaults;
  const auto turned = std::make_unique<bool[]>(table.size());
  std::vector<std::string> texts(table.size());
  std::vector<CLI::Option*> bound(table.size(), nullptr);
  for (std::size_t i = 0; i < table.size(); ++i) {
    const convert::OptionEntry& entry = table[i];
    const std::string name = "--" + std::string(entry.Name);
    const std::string help(entry.Help);
    switch (entry.Form) {
      case convert::OptionForm::Flag:
        bound[i] = app.add_flag(name + ",!--no-" + std::string(entry.Name), turned[i], help);
        break;
      case convert::OptionForm::Toggle: {
        const bool on = entry.IsOn(defaults);
        turned[i] = on;
        bound[i] = app.add_flag(name + ",!--no-" + std::string(entry.Name), turned[i],
                                help + " (default: " + (on ? "on" : "off") + ")");
        break;
      }
      case convert::OptionForm::Value:
        bound[i] = app.add_option(name, texts[i], help)
                       ->type_name(std::string(entry.ValueName))
                       ->check(CLI::Validator(
                           [&entry](std::string& value) {
                             convert::Choices scratch;
                             return entry.Take(scratch, value);
                           },
                           ""));
        break;
    }
  }

  auto usageError = [&](std::string message) {
    parsed.What = ParsedArguments::Result::UsageError;
    parsed.Text = std::move(message);
    return parsed;
  };
  // The mistakes the parser would tell only in its own words are found
  // first: an empty value (taken as none, or the next argument taken as the
  // value), a value missing or given twice, a flag given a value.
  std::map<const CLI::Option*, int> counted;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    const auto equals = arg.find('=');
    const bool inlineValue = arg.starts_with("--") && equals != std::string::npos;
    const std::string name = inlineValue ? arg.substr(0, equals) : arg;
    const CLI::Option* option = arg.starts_with("-") && arg.size() > 1 ? app.get_option_no_throw(name) : nullptr;
    if (option == nullptr) continue;
    const std::string shown = option->get_name();
    if (option->get_expected_max() == 0) {
      if (inlineValue && !IsFlagWord(arg.substr(equals + 1))) {
        return usageError(shown + " does not take the value '" + arg.substr(equals + 1) + "'");
      }
      continue;
    }
    if (!inlineValue && i + 1 == args.size()) return usageError(shown + " needs a value");
    const bool empty = inlineValue ? equals + 1 == arg.size() : args[i + 1].empty();
    if (empty) return usageError(name + " needs a value, not an empty one");
    if (++counted[option] > 1) return usageError(shown + " is given more than once");
    if (!inlineValue) ++i;  // the value, whatever it looks like
  }
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() != 0) return usageError(UsageMessage(error, app));
    // Help and version: the parser's own text.
    std::ostringstream out, err;
    app.exit(error, out, err);
    parsed.What = ParsedArguments::Result::Print;
    parsed.Text = out.str();
    return parsed;
  }
  if (!command.Output.empty() && command.Inputs.size() > 1) {
    return usageError("--output names one file, so it takes a single input");
  }
  if (!command.Output.empty() && !command.OutputDir.empty()) {
    return usageError("--output and --output-dir cannot be used together");
  }
  convert::Choices choices;
  std::vector<std::string_view> given;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const convert::OptionEntry& entry = table[i];
    if (bound[i]->count() > 0) given.push_back(entry.Name);
    if (entry.Form != convert::OptionForm::Value) {
      entry.Turn(choices, turned[i]);
      // Off by name, it stays off whatever else would turn it on.
      if (bound[i]->count() > 0 && !turned[i]) choices.TurnedOff.push_back(entry.Name);
    } else if (bound[i]->count() > 0) {
      entry.Take(choices, texts[i]);
    }
  }
  command.Conversion = convert::Resolve(choices);
  command.Warnings = convert::IneffectiveOptions(command.Conversion, given);
  return parsed;
}

}  // namespace velmora::cli
