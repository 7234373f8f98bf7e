// The check of a command's switches and the number of its names.
#include "commands/argument_check.h"

#include <algorithm>

#include "commands/messages.h"

namespace {

bool takes_switch(const char* switches, const std::string& option) {
    return (" " + std::string(switches) + " ").find(" " + option + " ") != std::string::npos;
}

}  // namespace

int check_arguments(Session& session, const CommandArgs& args, const char* switches,
                    std::size_t least_names, std::size_t most_names, const char* count_message) {
    if (switches != nullptr) {
        for (const std::string& option : args.switches) {
            if (!takes_switch(switches, option)) {
                report_failure(session, std::string(msg::invalid_switch) + " - " + option);
                return 1;
            }
        }
    }
    std::size_t count = args.names.size();
    if (count >= least_names && count <= most_names)
        return 0;
    if (count_message != nullptr)
        report_failure(session, count_message);
    else if (count < least_names)
        report_failure(session, msg::required_parameter_missing);
    else
        report_failure(session,
                       std::string(msg::too_many_parameters) + " - " + args.names[most_names]);
    return 1;
}

bool has_switch(const CommandArgs& args, const char* option) {
    return std::find(args.switches.begin(), args.switches.end(), option) != args.switches.end();
}
