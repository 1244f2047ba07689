/*
 * Turns an action's position in the variant into a printable name through one table, so logs and
 * tests need no visitor over the payload types.
 */
#include "core/session/runtime_action.h"

#include <array>

namespace korvel::session {

namespace {

// Must follow the order of `RuntimeAction::Variant`: Echo is alternative 13 and so entry 13 here.
// Surplus names fail to compile, but a shortfall compiles and leaves empty names at the end, and a
// swap goes unnoticed.
constexpr std::array<std::string_view, kRuntimeActionVariants> kNames = {
    "Connect",           "Disconnect",         "IncomingLine",      "PartialLine",
    "LineRestarted",     "RouteCompleteLine",  "RoutePartialLine",  "EditBufferLine",
    "SubmitLine",        "SendRaw",            "SendRedacted",      "SendUnlessCaptured",
    "ProcessCommand",    "Echo",               "EchoStyled",        "RunScript",
    "ExecuteJsFunction", "LinkCallback",       "CallJsFunction",    "AddHotkey",
    "RemoveHotkey",      "AddAlias",           "AddJsFunctionAlias", "AddTrigger",
    "AddJsFunctionTrigger", "SetAliasEnabled", "SetTriggerEnabled", "RemoveAlias",
    "RemoveTrigger",     "HotkeyPressed",      "MapLocation",       "MapNotice1",
    "MapNotice2",        "MapNotice3",         "PaneOpened",        "PaneClosed",
    "PaneNotice",        "SweepPanes",         "PaneSplit",         "PaneClose",
    "PaneEcho",          "PaneEchoStyled",     "PaneClear",         "SettingsChanged",
    "ReadBatchEnd",      "Connected",          "Disconnected",      "GmcpMessage",
    "GmcpEnabled",       "GmcpDisabled",       "GmcpSend",          "GmcpEnableModule",
    "GmcpDisableModule", "GmcpMergeKeys",      "MsdpPayload",       "MsdpEnabled",
    "MsdpDisabled",      "Reload",             "Shutdown",          "Noop",
};

}  // namespace

// The bound check also covers a variant left valueless by an exception, whose index is the largest
// size_t and reads as "?".
std::string_view runtime_action_name(std::size_t index) { return index < kNames.size() ? kNames[index] : "?"; }

std::string_view RuntimeAction::name() const { return runtime_action_name(index()); }

}  // namespace korvel::session
