// The integration commands. Plain ones hold the service lock over one request; the desktop
// sign-ins copy the client, release the lock and wait for the browser off the main thread.
#include "murtavine/app/integrations/commands.hpp"

#include <chrono>
#include <future>
#include <span>

#include "murtavine/app/dispatch/command.hpp"
#include "murtavine/app/dispatch/service_call.hpp"
#include "murtavine/app/integrations/endpoints.hpp"

namespace murtavine::app::integrations {
namespace {

namespace arg = dispatch::arg;
using dispatch::Answer;
using dispatch::answer_of;
using dispatch::Args;
using dispatch::ArgSpec;
using dispatch::async_command;
using dispatch::CommandContext;
using dispatch::CommandSpec;
using dispatch::copy_service_client;
using dispatch::Responder;
using dispatch::sync_command;
using dispatch::with_service;
using dispatch::with_service_copy;

// How long a sign-in running off the main thread waits for the main thread to focus the window.
constexpr auto kFocusHandoffLimit = std::chrono::seconds(30);

// The shell's URL opener as the system opener of a sign-in: the handler's exit status decides,
// so a launcher that fails lets the fallback chain run. Runs on the calling thread.
oauth::SystemOpener shell_opener(const shell::AppHandle& app) {
  // The app handle is captured by value, so the opener stays usable after shell_opener has
  // returned and its reference parameter is gone.
  return [app](const std::string& url) -> Result<void, std::string> {
    // Waits for the launcher for the settle time that the sign-in code defines, so both sides use
    // the same limit.
    auto opened = app.open_url_and_wait(url, oauth::kLauncherSettleTime);
    if (opened) return {};
    return opened.error();
  };
}

// The keys are spelled as the page sends them. Most rows of the table share this array, so a key
// added here becomes an argument of all those commands.
constexpr ArgSpec kTokenArgs[] = {arg::text("accessToken")};
// The secret's key differs from the Slack array below (notionToken against botToken), so the two
// can't be merged though their shape is the same.
constexpr ArgSpec kTokenLabelArgs[] = {arg::text("accessToken"), arg::text("label"), arg::text("notionToken")};
constexpr ArgSpec kSlackTokenArgs[] = {arg::text("accessToken"), arg::text("label"), arg::text("botToken")};
constexpr ArgSpec kConnectionArgs[] = {arg::text("accessToken"), arg::text("connectionId")};
// The payload is declared with its record type, so it is decoded before the handler runs and the
// handler can take it out as a finished struct.
constexpr ArgSpec kCreateArgs[] = {arg::text("accessToken"), arg::record_of<McpConnectionRequest>("payload")};
constexpr ArgSpec kUpdateArgs[] = {arg::text("accessToken"), arg::text("connectionId"),
                                   arg::record_of<McpConnectionUpdateRequest>("payload")};
constexpr ArgSpec kAppArgs[] = {arg::text("accessToken"), arg::text("appKey")};
constexpr ArgSpec kGithubArgs[] = {arg::text("accessToken"), arg::text("token")};

// ---- status and tokens ----

Answer settings_status(const CommandContext& ctx, const Args& args) {
  // The pattern for the plain commands: with_service gives the lambda the client and the access
  // token, and makes the command's Answer from the Result it returns. Nothing else is needed from
  // the arguments, so nothing is captured.
  return with_service(ctx, args, [](auto& c, auto& t) { return get_integration_settings_status(c, t); });
}
Answer google_status(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) { return get_google_status(c, t); });
}
Answer google_disconnect(const CommandContext& ctx, const Args& args) {
  // Disconnecting differs between the providers in the path alone, so they share one endpoint
  // function and the path is fixed here, out of the page's reach.
  return with_service(ctx, args, [](auto& c, auto& t) { return disconnect_integration(c, t, "/integrations/google"); });
}
Answer microsoft_status(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) { return get_microsoft_status(c, t); });
}
Answer microsoft_disconnect(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args,
                      [](auto& c, auto& t) { return disconnect_integration(c, t, "/integrations/microsoft"); });
}
Answer notion_status(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) {
    return request_notion_status(c, HttpMethod::kGet, "/integrations/notion/status", t);
  });
}
// Same request and record as notion_status; the personal part of the path is the sole difference.
// The token, disconnect and status commands for Notion come in such pairs, and a change to one
// usually concerns its twin.
Answer notion_personal_status(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) {
    return request_notion_status(c, HttpMethod::kGet, "/integrations/notion/personal/status", t);
  });
}
Answer notion_configure_token(const CommandContext& ctx, const Args& args) {
  // Capturing by reference works because with_service returns the finished Answer, so the lambda
  // has run before args goes out of scope.
  return with_service(ctx, args, [&](auto& c, auto& t) {
    return set_notion_token(c, t, "/integrations/notion/internal-token",
                            NotionTokenRequest{args.text("label"), args.text("notionToken")});
  });
}
Answer notion_configure_personal_token(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](auto& c, auto& t) {
    // The braces fill the struct by position. Label and token are both strings, so exchanging them
    // would compile and send the secret as the label.
    return set_notion_token(c, t, "/integrations/notion/personal-token",
                            NotionTokenRequest{args.text("label"), args.text("notionToken")});
  });
}
Answer notion_disconnect(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) { return disconnect_integration(c, t, "/integrations/notion"); });
}
Answer notion_personal_disconnect(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args,
                      [](auto& c, auto& t) { return disconnect_integration(c, t, "/integrations/notion/personal"); });
}
Answer slack_status(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) { return get_slack_status(c, t); });
}
Answer slack_configure_bot_token(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](auto& c, auto& t) {
    // Filled by position as well: label, then bot token, in the order in which
    // SlackBotTokenRequest declares them.
    return set_slack_bot_token(c, t, SlackBotTokenRequest{args.text("label"), args.text("botToken")});
  });
}

// ---- MCP connections and managed apps ----

Answer mcp_list(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) { return list_mcp_connections(c, t); });
}
Answer mcp_create(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](auto& c, auto& t) {
    // The type asked for here must be the one kCreateArgs declares for "payload". The update
    // command has a payload under the same key but of another type.
    return create_mcp_connection(c, t, args.record<McpConnectionRequest>("payload"));
  });
}
Answer mcp_update(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [&](auto& c, auto& t) {
    // The connection id travels beside the payload as an argument of its own, since the update
    // record has no id field.
    return update_mcp_connection(c, t, args.text("connectionId"), args.record<McpConnectionUpdateRequest>("payload"));
  });
}
Answer mcp_delete(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args,
                      [&](auto& c, auto& t) { return delete_mcp_connection(c, t, args.text("connectionId")); });
}
Answer managed_list(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args, [](auto& c, auto& t) { return list_managed_mcp_apps(c, t); });
}
Answer managed_connect(const CommandContext& ctx, const Args& args) {
  // Managed apps are addressed by appKey, while the connections above go by connectionId; the two
  // keys are not interchangeable.
  return with_service(ctx, args, [&](auto& c, auto& t) { return connect_managed_mcp_app(c, t, args.text("appKey")); });
}
Answer managed_disconnect(const CommandContext& ctx, const Args& args) {
  return with_service(ctx, args,
                      [&](auto& c, auto& t) { return disconnect_managed_mcp_app(c, t, args.text("appKey")); });
}
Answer managed_github_token(const CommandContext& ctx, const Args& args) {
  // The "token" argument is the GitHub token to store. The user's own token arrives under
  // "accessToken" and is the one with_service passes to the lambda.
  return with_service(ctx, args, [&](auto& c, auto& t) { return set_github_mcp_token(c, t, args.text("token")); });
}

// ---- desktop sign-ins ----

void mcp_desktop_connect(CommandContext ctx, Args args, Responder reply) {
  const auto& app = ctx.app();
  // The token, the id and the app handle are copied into the lambda, because the work can outlast
  // this function and its parameters. `app` is a reference here, but capturing it by value copies
  // the handle.
  with_service_copy(
      ctx, std::move(reply),
      [token = args.text("accessToken"), id = args.text("connectionId"), app](const ServiceClient& client) {
        return connect_mcp_desktop(client, token, id, shell_opener(app));
      });
}

// Runs off the main thread so the window stays alive while the user is in the browser; the
// window is brought to the front on the main thread before the answer goes out.
void microsoft_desktop_connect(CommandContext ctx, Args args, Responder reply) {
  const auto& app = ctx.app();
  // The return type is spelled out because the lambda builds the Answer itself, after the focus
  // step; the MCP version can return the endpoint's Result directly.
  with_service_copy(ctx, std::move(reply),
                    [token = args.text("accessToken"), app](const ServiceClient& client) -> Answer {
                      // Blocks until the sign-in has succeeded or failed. The result is kept and
                      // not returned yet, so the window comes forward in both cases.
                      auto result = connect_microsoft_desktop(client, token, shell_opener(app));
                      // Shared between this thread and the posted task. If the wait below runs
                      // out, this lambda returns while the task may still be queued; the task's
                      // copy keeps the promise alive for its set_value.
                      auto focused = std::make_shared<std::promise<void>>();
                      auto done = focused->get_future();
                      // The window is touched on the main thread, so the work is posted there and
                      // this thread waits for the signal. The wait has a limit: if the main thread
                      // is busy for more than 30 seconds, the answer goes out anyway, with the
                      // window perhaps not yet in front.
                      app.runtime().post_main([app, focused] {
                        shell::focus_main_window(app);
                        // Set after the focus call, so a wait that ends early means the window has
                        // been dealt with.
                        focused->set_value();
                      });
                      (void)done.wait_for(kFocusHandoffLimit);
                      // Reports the sign-in alone; a focus step that timed out does not turn a
                      // success into an error.
                      return answer_of(result);
                    });
}

// A sync command, so it answers by its return value and holds its calling thread for the whole of
// connect_google_desktop. It works on a copy of the client, which leaves the service lock free for
// other commands meanwhile.
Answer google_desktop_connect(const CommandContext& ctx, const Args& args) {
  auto client = copy_service_client(ctx);
  // Without a client there is no sign-in, so the error goes back at once and the window is left as
  // it was.
  if (!client) return Answer(client.error());
  auto result = connect_google_desktop(client.value(), args.text("accessToken"), shell_opener(ctx.app()));
  // Called directly, with no hand-over as in the Microsoft command, and before the result is
  // looked at, so a failed sign-in brings the window forward too.
  shell::focus_main_window(ctx.app());
  return answer_of(result);
}

// Each row ties a public name to its declared arguments and its handler. The handler may read just
// the keys its row declares: mcp_delete reads connectionId, so its row uses kConnectionArgs and
// not kTokenArgs. Rows whose handler takes a Responder go through async_command, those that return
// an Answer through sync_command. Names must be unique across the whole command table, not merely
// in this array, and lookup is exact, so a renamed row breaks the page's calls to it.
constexpr CommandSpec kIntegrationCommands[] = {
    sync_command("murtavine_integration_settings_status", kTokenArgs, settings_status),
    sync_command("murtavine_google_integration_status", kTokenArgs, google_status),
    sync_command("murtavine_google_integration_disconnect", kTokenArgs, google_disconnect),
    sync_command("murtavine_google_integration_desktop_connect", kTokenArgs, google_desktop_connect),
    sync_command("murtavine_microsoft_integration_status", kTokenArgs, microsoft_status),
    sync_command("murtavine_microsoft_integration_disconnect", kTokenArgs, microsoft_disconnect),
    async_command("murtavine_microsoft_integration_desktop_connect", kTokenArgs, microsoft_desktop_connect),
    sync_command("murtavine_notion_connection_status", kTokenArgs, notion_status),
    sync_command("murtavine_notion_personal_connection_status", kTokenArgs, notion_personal_status),
    sync_command("murtavine_notion_configure_token", kTokenLabelArgs, notion_configure_token),
    sync_command("murtavine_notion_configure_personal_token", kTokenLabelArgs, notion_configure_personal_token),
    sync_command("murtavine_notion_disconnect", kTokenArgs, notion_disconnect),
    sync_command("murtavine_notion_personal_disconnect", kTokenArgs, notion_personal_disconnect),
    sync_command("murtavine_slack_connection_status", kTokenArgs, slack_status),
    sync_command("murtavine_slack_configure_bot_token", kSlackTokenArgs, slack_configure_bot_token),
    sync_command("murtavine_mcp_connection_list", kTokenArgs, mcp_list),
    sync_command("murtavine_mcp_connection_create", kCreateArgs, mcp_create),
    sync_command("murtavine_mcp_connection_update", kUpdateArgs, mcp_update),
    sync_command("murtavine_mcp_connection_delete", kConnectionArgs, mcp_delete),
    async_command("murtavine_mcp_desktop_connect", kConnectionArgs, mcp_desktop_connect),
    sync_command("murtavine_managed_mcp_app_list", kTokenArgs, managed_list),
    sync_command("murtavine_managed_mcp_app_connect", kAppArgs, managed_connect),
    sync_command("murtavine_managed_mcp_app_disconnect", kAppArgs, managed_disconnect),
    sync_command("murtavine_managed_github_mcp_token", kGithubArgs, managed_github_token),
};

}  // namespace

// The array has static storage, so the returned span stays valid for the life of the program and
// can be kept without a copy.
std::span<const CommandSpec> commands() { return kIntegrationCommands; }

}  // namespace murtavine::app::integrations
