/*
 * Two commands meet here: one saves text to a file the user picks, the other prints an HTML page
 * in its own window. Printing runs straight through and returns its answer. Saving returns before
 * there is one: it hops to the main thread for the dialog, then to the blocking pool for the
 * write, and whichever step ends the job replies through the shared responder.
 */
#include "murtavine/app/printing/commands.hpp"

#include <chrono>
#include <memory>

#include "murtavine/app/printing/local_files.hpp"
#include "murtavine/app/printing/print_document.hpp"
#include "murtavine/app/printing/print_host.hpp"

namespace murtavine::app::printing {

namespace {

namespace arg = dispatch::arg;
using dispatch::Answer;
using dispatch::Args;
using dispatch::ArgSpec;
using dispatch::async_command;
using dispatch::CommandContext;
using dispatch::CommandSpec;
using dispatch::Decoded;
using dispatch::Responder;
using dispatch::sync_command;

constexpr ArgSpec kSaveArgs[] = {arg::record_of<SaveTextFileRequest>("request")};

// Shows the save dialog on the main thread and writes the file on the blocking pool.
void save_text_file(CommandContext ctx, Args args, Responder reply) {
  // Copied out of the arguments, which end with this function while the callbacks below still need
  // the text.
  const auto request = std::make_shared<SaveTextFileRequest>(args.record<SaveTextFileRequest>("request"));
  shell::SaveDialogOptions options;
  options.title = std::string(kSaveDialogTitle);
  options.default_name = default_save_file_name(request->filename, request->extension);
  if (auto filter = save_filter(request->extension)) options.filters.push_back(*filter);
  auto shared_reply = std::make_shared<Responder>(std::move(reply));
  const shell::AppHandle& app = ctx.app();
  app.runtime().post_main([app, options = std::move(options), request, shared_reply]() mutable {
    app.save_file_dialog(std::move(options), [app, request, shared_reply](std::optional<std::filesystem::path> chosen) {
      // A cancelled dialog is a normal outcome: it answers false, not a failure.
      if (!chosen) {
        shared_reply->resolve(false);
        return;
      }
      // A relative path would be resolved against the process's working directory, not a folder
      // the user chose.
      if (!chosen->is_absolute()) {
        shared_reply->answer(Answer::failure_text(std::string(kChooseLocalPath)));
        return;
      }
      app.runtime().spawn_blocking([path = *chosen, request, shared_reply] {
        auto written = write_text_file(path, request->contents);
        if (!written) {
          shared_reply->answer(Answer::failure_text(written.error()));
        } else {
          shared_reply->resolve(true);
        }
      });
    });
  });
}

// Printing has its own decoder so that a missing "selfPrint" reads as false; of a read error only
// the message is passed on.
Decoded decode_print_request(const nlohmann::json& value) {
  ASSIGN_OR_RETURN(auto request, read_print_document_request(value), [](ReadError e) { return std::move(e.message); });
  return std::any(std::move(request));
}

constexpr ArgSpec kPrintArgs[] = {arg::record("request", &decode_print_request)};

// Writes the page, opens its print window and answers at once; the window prints by itself.
Answer print_document(const CommandContext& ctx, const Args& args) {
  const auto& request = args.record<PrintDocumentRequest>("request");
  // Two jobs in a row at millisecond 1000 get the stamps "1000" and "1000-1".
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  auto job = prepare_print_job(ctx.app().paths(), request, static_cast<std::uint64_t>(now.count()));
  if (!job) return Answer::failure_text(job.error());
  // Opened only after the page is written, as the job's URL points to that file.
  if (auto opened = print_host(ctx.app())->open(job.value()); !opened) {
    return Answer::failure_text(opened.error());
  }
  return nullptr;
}

constexpr CommandSpec kPrintingCommands[] = {
    sync_command("murtavine_print_document", kPrintArgs, print_document),
    async_command("murtavine_save_text_file", kSaveArgs, save_text_file),
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const CommandSpec> commands() { return kPrintingCommands; }

}  // namespace murtavine::app::printing
