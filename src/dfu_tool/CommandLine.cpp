/*
 * Turns the argument list into either an exit status or checked CliOptions. Parse first splits the
 * arguments by the option table and records values, flags and the order of first use; the flags
 * --zol, --version and --help are then acted on, and only after that does CheckOptions validate
 * values and required options. Problems travel as UsageError up to ProcessCommandLine, which
 * prints them and returns cExitUsage. The order decides what the user sees: a malformed command
 * line is refused even with --help on it, while --help works without a package or port.
 */
#include "dfu_tool/CommandLine.h"

#include "dfu_tool/Console.h"
#include "dfu_tool/WideText.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace zoldfu {

namespace {

// The numeric values index Parsed::values and Parsed::flags, so they must run from 0 without gaps
// and stay below the size of cOptions.
enum class Id { Verbose, Output, Package, Port, ConnectDelay, Msp, Zol, Version, Help, Trace };

struct OptionDef {
  Id id;
  std::string_view shortName; // "-v", "-pkg"; empty when none
  std::string_view longName;
  bool takesValue;
  std::string_view metavar;
  std::string_view help; // empty: not listed on the help page
};

// Table order matters: it is the order of the help page and of the checks of absent options.
constexpr std::array<OptionDef, 10> cOptions = {{
    {Id::Verbose, "-v", "--verbose", false, "",
     "Increase verbosity of output. Can be specified more than once (up to -v -v -v -v)."},
    {Id::Output, "-o", "--output", true, "<filename>", "Log output to file"},
    {Id::Package, "-pkg", "--package", true, "FILE", "Filename of the DFU package."},
    {Id::Port, "-p", "--port", true, "TEXT",
     "Serial port address to which the device is connected. (e.g. COM1 in windows systems, /dev/ttyACM0 in "
     "linux/mac)"},
    {Id::ConnectDelay, "-cd", "--connect-delay", true, "INTEGER",
     "Delay in seconds before each connection to the target device during DFU. Default is 3."},
    {Id::Msp, "", "--msp", false, "", "Set MSP into ble update mode"},
    {Id::Zol, "", "--zol", false, "", ""},
    {Id::Version, "", "--version", false, "", "Print version information"},
    {Id::Help, "", "--help", false, "", "Show this message and exit."},
    // Not on the help page, which stays as described: the updater passes it to put the tool's part of
    // the line into the run's trace (LineTrace.h).
    {Id::Trace, "", "--trace", true, "FILE", ""},
}};

// Its text is what follows "Error: " in the output. Other exception types would pass the handlers
// in ProcessCommandLine, so checks have to convert them to this one.
class UsageError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The result of the search is dereferenced unchecked, so each Id needs an entry in cOptions.
const OptionDef& OptionOf(Id id) {
  return *std::find_if(cOptions.begin(), cOptions.end(), [id](const OptionDef& s) { return s.id == id; });
}

// Yields the quoted form used in messages, e.g. '-pkg' / '--package', or just '--msp' where there
// is no short name.
std::string DisplayName(const OptionDef& def) {
  if (def.shortName.empty()) {
    return fmt::format("'{}'", def.longName);
  }
  return fmt::format("'{}' / '{}'", def.shortName, def.longName);
}

const OptionDef* FindWhole(std::string_view name) {
  for (const auto& def : cOptions) {
    // An empty shortName cannot match by accident: the names passed in start with a dash.
    if (name == def.shortName || name == def.longName) {
      return &def;
    }
  }
  return nullptr;
}

struct Parsed {
  int verbose = 0;
  // An empty optional means the option was absent; "--output=" instead stores an empty string.
  std::optional<std::string> values[cOptions.size()];
  bool flags[cOptions.size()] = {};
  std::vector<Id> given; // first occurrence of each option, in command-line order
};

// Repeats are allowed: the last value wins, -v is counted ("-v -vv" gives 3), and the option keeps
// the position of its first occurrence in given.
void Note(Parsed& parsed, const OptionDef& def, std::optional<std::string> value) {
  const auto index = static_cast<std::size_t>(def.id);
  if (std::find(parsed.given.begin(), parsed.given.end(), def.id) == parsed.given.end()) {
    parsed.given.push_back(def.id);
  }
  if (def.id == Id::Verbose) {
    ++parsed.verbose;
  } else if (def.takesValue) {
    parsed.values[index] = std::move(value);
  } else {
    parsed.flags[index] = true;
  }
}

Parsed Parse(const std::vector<std::string>& args) {
  Parsed parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      // Everything after "--" is a plain argument, and the tool takes none.
      if (i + 1 < args.size()) {
        throw UsageError(fmt::format("Got unexpected extra argument ({})", args[i + 1]));
      }
      break;
    }
    // A lone "-" and an empty argument are refused here too, so the code below can rely on a dash
    // followed by at least one character.
    if (arg.size() < 2 || arg[0] != '-') {
      throw UsageError(fmt::format("Got unexpected extra argument ({})", arg));
    }
    // A whole option name, possibly with "=value".
    const std::size_t eq = arg.find('=');
    // Only the first '=' separates, so "--output=a=b" has the value "a=b". Without one, eq is npos
    // and substr returns the whole argument.
    const std::string name = arg.substr(0, eq);
    // Whole names are tried before letter groups; otherwise "-pkg" would be read as -p with the
    // value "kg".
    if (const OptionDef* def = FindWhole(name)) {
      std::optional<std::string> value;
      if (eq != std::string::npos) {
        if (!def->takesValue) {
          throw UsageError(fmt::format("Option '{}' does not take a value.", name));
        }
        value = arg.substr(eq + 1);
      } else if (def->takesValue) {
        if (i + 1 >= args.size()) {
          throw UsageError(fmt::format("Option '{}' requires an argument.", name));
        }
        // The next argument is taken whatever it looks like, even "--" or another option:
        // "--output --help" logs to a file named "--help". Advancing i keeps it from being parsed
        // again.
        value = args[++i];
      }
      Note(parsed, *def, std::move(value));
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      throw UsageError(fmt::format("No such option: {}", name));
    }
    // A group of single-letter options such as "-vv" or "-vpCOM1".
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const std::string letter = std::string("-") + arg[k];
      const OptionDef* def = FindWhole(letter);
      // Only two-character short names may be grouped, so "-cd5" fails at "-c", and the delay has
      // to be written "-cd 5" or "-cd=5".
      if (def == nullptr || def->shortName.size() != 2) {
        throw UsageError(fmt::format("No such option: {}", letter));
      }
      if (!def->takesValue) {
        Note(parsed, *def, std::nullopt);
        continue;
      }
      // The rest of the group is the value: "-vpCOM1" counts one -v and then sets the port to
      // "COM1". One leading '=' is dropped, so "-vp=COM1" means the same. Only when nothing
      // follows the letter is the next argument used.
      std::string value = arg.substr(k + 1);
      if (!value.empty() && value.front() == '=') {
        value.erase(0, 1);
      } else if (value.empty()) {
        if (i + 1 >= args.size()) {
          throw UsageError(fmt::format("Option '{}' requires an argument.", letter));
        }
        value = args[++i];
      }
      Note(parsed, *def, std::move(value));
      break;
    }
  }
  return parsed;
}

// Mode 4 asks for read permission on Windows. On POSIX, access() judges by the real user id, not
// the effective one.
bool Readable(const std::filesystem::path& path) {
#ifdef _WIN32
  return _waccess(path.c_str(), 4) == 0;
#else
  return ::access(path.c_str(), R_OK) == 0;
#endif
}

std::filesystem::path CheckPackage(const std::string& value) {
  const OptionDef& def = OptionOf(Id::Package);
  std::filesystem::path path;
  try {
    path = PathFromUtf8(value);
  } catch (const TextError& e) {
    throw UsageError(
        fmt::format("Invalid value for {}: File name is not valid Unicode text: {}", DisplayName(def), e.what()));
  }
  // The error_code overloads keep file system errors from being thrown as filesystem_error, which
  // ProcessCommandLine does not catch. A path whose status cannot be queried is reported as not
  // existing.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    throw UsageError(fmt::format("Invalid value for {}: File '{}' does not exist.", DisplayName(def), value));
  }
  if (std::filesystem::is_directory(status)) {
    throw UsageError(fmt::format("Invalid value for {}: File '{}' is a directory.", DisplayName(def), value));
  }
  if (!Readable(path)) {
    throw UsageError(fmt::format("Invalid value for {}: File '{}' is not readable.", DisplayName(def), value));
  }
  // Needs an existing path, hence its place after the checks; it makes the path absolute and
  // resolves links.
  auto absolute = std::filesystem::canonical(path, ec);
  if (ec) {
    throw UsageError(
        fmt::format("Invalid value for {}: File '{}' cannot be resolved: {}", DisplayName(def), value, ec.message()));
  }
  return absolute;
}

std::int64_t CheckInteger(const std::string& value) {
  std::string_view text = value;
  // The cast matters because isspace is undefined for negative char values, which bytes above 127
  // can be.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
    text.remove_suffix(1);
  }
  // from_chars accepts a minus sign but no plus, so the plus is removed by hand: " +5 " gives 5
  // and "-3" gives -3.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Requiring the end of the text refuses trailing characters as in "3s"; a number too large for
  // 64 bits sets the error and gets the same message.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw UsageError(fmt::format("Invalid value for {}: '{}' is not a valid integer.",
                                 DisplayName(OptionOf(Id::ConnectDelay)), value));
  }
  return number;
}

// Only the first problem is reported, and the order chooses it: "-cd x" alone complains about the
// integer because that option was given, whereas "-v" alone complains about the missing package,
// which precedes the port in the table.
CliOptions CheckOptions(const Parsed& parsed) {
  CliOptions options;
  options.verbose = parsed.verbose;
  options.output = parsed.values[static_cast<std::size_t>(Id::Output)];
  options.msp = parsed.flags[static_cast<std::size_t>(Id::Msp)];
  options.trace = parsed.values[static_cast<std::size_t>(Id::Trace)];

  // Options that were given first, in their order, then the others in table order.
  std::vector<Id> order = parsed.given;
  for (const auto& def : cOptions) {
    if (std::find(order.begin(), order.end(), def.id) == order.end()) {
      order.push_back(def.id);
    }
  }
  for (const Id id : order) {
    const auto& value = parsed.values[static_cast<std::size_t>(id)];
    switch (id) {
    case Id::Package:
      // Only an absent option gets here without a value, since Parse refuses an option whose
      // argument is missing.
      if (!value) {
        throw UsageError(fmt::format("Missing option {}.", DisplayName(OptionOf(id))));
      }
      options.package = CheckPackage(*value);
      break;
    case Id::Port:
      if (!value) {
        throw UsageError(fmt::format("Missing option {}.", DisplayName(OptionOf(id))));
      }
      options.port = *value;
      break;
    case Id::ConnectDelay:
      if (value) {
        options.connectDelay = CheckInteger(*value);
      }
      break;
    default:
      break;
    }
  }
  return options;
}

// Fills lines greedily and breaks only at spaces; a word longer than width gets a line of its own.
// Two spaces in a row produce an empty word, which keeps both in the output, as before
// "[required]".
std::vector<std::string> Wrap(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    const std::string_view word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    if (!line.empty()) {
      line += ' ';
    }
    line += word;
    start = end + 1;
  }
  if (!line.empty()) {
    lines.push_back(line);
  }
  return lines;
}

void PrintUsageError(const std::string& programName, const std::string& reason) {
  const std::string text =
      fmt::format("Usage: {0} [OPTIONS]\nTry '{0} --help' for help.\n\nError: {1}\n", programName, reason);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

} // namespace

std::string HelpPage(const std::string& programName) {
  constexpr std::size_t cColumn = 32;
  constexpr std::size_t cWidth = 78;
  std::string page = fmt::format("Usage: {} [OPTIONS]\n\nOptions:\n", programName);
  for (const auto& def : cOptions) {
    if (def.help.empty()) {
      continue;
    }
    std::string names =
        def.shortName.empty() ? std::string(def.longName) : fmt::format("{}, {}", def.shortName, def.longName);
    if (!def.metavar.empty()) {
      names += fmt::format(" {}", def.metavar);
    }
    std::string help(def.help);
    if (def.id == Id::Package || def.id == Id::Port) {
      help += "  [required]";
    }
    std::string left = "  " + names;
    const auto lines = Wrap(help, cWidth - cColumn);
    // At least two blanks must separate names and help; longer names get their own line. The -cd
    // entry just fits: 30 characters plus 2 make 32.
    if (left.size() + 2 > cColumn) {
      page += left + "\n";
      left.clear();
    }
    for (const auto& line : lines) {
      left.resize(cColumn, ' ');
      page += left + line + "\n";
      // Clearing left makes the resize of the next round produce 32 blanks, which indents
      // continuation lines to the help column.
      left.clear();
    }
  }
  return page;
}

// Lets code outside the parser report a problem in the same form and return the result directly as
// exit status.
int ReportUsageError(const std::string& programName, const std::string& reason) {
  PrintUsageError(programName, reason);
  return cExitUsage;
}

std::variant<int, CliOptions> ProcessCommandLine(const std::string& programName, const std::vector<std::string>& args) {
  Parsed parsed;
  try {
    parsed = Parse(args);
  } catch (const UsageError& e) {
    PrintUsageError(programName, e.what());
    return cExitUsage;
  }

  // The eager flags: those on the command line in their order, then the absent ones.
  std::vector<Id> eager;
  for (const Id id : parsed.given) {
    if (id == Id::Zol || id == Id::Version || id == Id::Help) {
      eager.push_back(id);
    }
  }
  // Absent flags come last, so "--version" alone prints the version before the missing --zol is
  // noticed. With none of the three given, the absent --zol ends the tool with status 0 and no
  // message, before package and port are checked.
  for (const Id id : {Id::Zol, Id::Version, Id::Help}) {
    if (std::find(eager.begin(), eager.end(), id) == eager.end()) {
      eager.push_back(id);
    }
  }
  for (const Id id : eager) {
    const bool value = parsed.flags[static_cast<std::size_t>(id)];
    if (id == Id::Zol && check_zol(value)) {
      return 0;
    }
    if (id == Id::Version && print_version(value)) {
      return 0;
    }
    if (id == Id::Help && value) {
      std::string page = HelpPage(programName);
      page.pop_back(); // PrintLine ends the last line itself
      PrintLine(page);
      return 0;
    }
  }

  try {
    return CheckOptions(parsed);
  } catch (const UsageError& e) {
    PrintUsageError(programName, e.what());
    return cExitUsage;
  }
}

} // namespace zoldfu
