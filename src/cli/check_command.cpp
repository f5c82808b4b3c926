/*
 * Runs one file through LoadRecordingInput and turns the outcome into a line of output and an exit
 * status.
 */
#include <ostream>

#include "cli/cli_command.h"
#include "events/event_packet.h"

namespace quillora {

int RunCheck(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  if (args.size() != 1) {
    ReportError(err, "usage: quillora-cli check FILE");
    return kExitUsage;
  }
  TEventPacket packet;
  const TRecordingInput input = LoadRecordingInput(args[0], packet);
  switch (input.Outcome) {
    case TRecordingInput::TOutcome::Accepted:
      out << "accepted\n";
      return kExitSuccess;
    case TRecordingInput::TOutcome::Rejected:
      out << "rejected: " << input.Message << '\n';
      return kExitRejected;
    // Unlike a rejection, this leaves the switch: the message goes to err, with the same status as
    // wrong usage.
    case TRecordingInput::TOutcome::Failed:
      break;
  }
  ReportError(err, input.Message);
  return kExitUsage;
}

}  // namespace quillora
