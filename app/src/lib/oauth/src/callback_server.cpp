/*
 * Waits on the loopback sockets for the browser request that carries the sign-in result. One
 * thread polls the listening sockets and the accepted connections together, so a silent client
 * does not hold up the others. Bytes gather per connection until the head is complete, the buffer
 * is full, or the client closes or goes quiet; then examine sorts the request. A refused one gets
 * a 404 and the wait goes on, while an accepted one ends it with parameters or an error. The
 * listener belongs to the waiting function, whose cleanup closes the sockets on every way out.
 */
#include "murtavine/app/oauth/callback_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <variant>

#include <sodium.h>

#include "murtavine/client/text.hpp"
#include "murtavine/client/url.hpp"

namespace murtavine::app::oauth {

// Friend of the listener that lends out its raw descriptors for polling. The listener still owns
// them, and -1 means that address is not bound.
struct ListenerAccess {
  static int v4(const OAuthCallbackListener& l) { return l.fd4_; }
  static int v6(const OAuthCallbackListener& l) { return l.fd6_; }
};

namespace {

using Clock = std::chrono::steady_clock;

// Bounds a reply write to a client that stopped reading.
constexpr auto kReplyWriteLimit = std::chrono::seconds(5);

// The same page answers a success and an authorization error, so its text must not promise either
// outcome.
constexpr std::string_view kReplyPage =
    "<!doctype html><html><body style=\"font-family: sans-serif; padding: 24px;\">"
    "You can close this window.</body></html>";

// Built once. Content-Length is computed from the page, so the text can change without the header
// going wrong.
const std::string& callback_reply() {
  static const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                   std::to_string(kReplyPage.size()) + "\r\nConnection: close\r\n\r\n" +
                                   std::string(kReplyPage);
  return reply;
}

// The length 9 is written by hand and must match the body "Not Found".
constexpr std::string_view kNotFoundReply =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 9\r\nConnection: close\r\n\r\nNot Found";

// Writes all bytes; the error text when it cannot.
std::optional<std::string> write_all(int fd, std::string_view bytes) {
  // send may take only part of the bytes, so the loop goes on with the rest. When the socket's
  // send timeout runs out, send fails with EAGAIN, which ends the loop with an error text.
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a client that has gone away would raise SIGPIPE, which by
    // default ends the process; with it the call fails with EPIPE.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    if (n == 0) return std::string("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

// Decodes one code point of valid UTF-8 at `i`, advancing `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  // The lead byte gives the length. For C2 A0 it is 2, and (0x02 << 6) | 0x20 gives 0xA0, the
  // no-break space.
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  // A sequence cut short by the end of the text is taken as one byte, so the loop below does not
  // read past the view.
  if (i + static_cast<std::size_t>(len) > s.size()) len = 1;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += static_cast<std::size_t>(len);
  return cp;
}

// The words of a line separated by runs of Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  // Start of the word being read, empty between words; this is why a run of white space yields no
  // empty words.
  std::optional<std::size_t> start;
  while (i < line.size()) {
    const std::size_t at = i;
    const char32_t cp = next_code_point(line, i);
    if (text::is_unicode_white_space(cp)) {
      if (start) words.push_back(line.substr(*start, at - *start));
      start.reset();
    } else if (!start) {
      start = at;
    }
  }
  if (start) words.push_back(line.substr(*start));
  return words;
}

// A request that is not the awaited callback. Its reason reaches the caller only if the wait later
// times out.
struct Refused {
  std::string reason;
};
// A request that ends the wait. A parameter that did not come stays nullopt, which differs from
// one that came empty.
struct Accepted {
  std::optional<std::string> code;
  std::optional<std::string> state;
  std::optional<std::string> error;
};

// sodium_memcmp takes the same time wherever the bytes differ, so the reply's timing does not tell
// how much of a guessed state was right. It needs equal lengths, hence the size check first.
bool same_text(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Judges a request by its first line alone: in "GET /oauth/mcp/callback?code=a&state=b HTTP/1.1"
// the second word is the target. Its path must equal the configured one exactly, letter case
// included, before the query is looked at.
std::variant<Refused, Accepted> examine(std::string_view bytes, const OAuthCallbackConfig& config,
                                        const CallbackExpectation& expect) {
  const std::string& label = config.label;
  const std::string text = text::to_utf8_lossy(bytes);
  std::string_view line = text;
  if (const auto nl = line.find('\n'); nl != std::string_view::npos) {
    line = line.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  const auto words = split_whitespace(line);
  if (words.size() < 2) return Refused{label + " callback request was malformed"};

  // The target is just a path and query, so a fixed origin in front makes it a full URL. A target
  // such as ":99999/x" turns into a port out of range and is refused.
  const auto url = url::parse("http://localhost" + std::string(words[1]));
  if (!url) return Refused{label + " callback URL was invalid: invalid URL"};
  if (url->path != config.path) return Refused{label + " callback path was invalid."};

  Accepted out;
  // A later pair overwrites an earlier one of the same name: code=a&code=b gives b.
  for (auto& [name, value] : parse_form_urlencoded(url->query.value_or(""))) {
    if (name == "code")
      out.code = std::move(value);
    else if (name == "state")
      out.state = std::move(value);
    else if (name == "error")
      out.error = std::move(value);
  }
  // The provider's refusal may come without a state; it ends the wait at once.
  if (out.error) return out;
  // With no expected state this check is skipped; a callback without any state then fails in judge
  // instead.
  if (expect.state && (!out.state || !same_text(*out.state, *expect.state))) {
    return Refused{label + " callback state did not match the sign-in request"};
  }
  return out;
}

// An accepted connection whose request is not judged yet. Its deadline moves on with each piece
// that arrives, but not past the end of the whole wait.
struct Pending {
  int fd;
  Clock::time_point deadline;
  std::string received;
};

// The request head is complete once an empty line ends it (an empty first line included: no
// later bytes can give that request a request line).
bool head_complete(std::string_view bytes) {
  // In "GET / HTTP/1.1\r\nHost: x\r\n\r\n" the third line is empty once its \r is cut off, so the
  // head is complete. Without the last \r\n it is not.
  std::size_t line_start = 0;
  for (std::size_t nl = bytes.find('\n'); nl != std::string_view::npos; nl = bytes.find('\n', line_start)) {
    std::string_view line = bytes.substr(line_start, nl - line_start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return true;
    line_start = nl + 1;
  }
  return false;
}

// Rounds up, so 0.2 ms becomes 1; rounding down would make poll return at once, over and over,
// just before a deadline. The cap keeps the value within poll's int, and a longer wait simply
// takes another round of the loop.
int remaining_ms(Clock::time_point until, Clock::time_point now) {
  if (until <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
  return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

}  // namespace

// Splits at each & and then at the first = of the pair, skipping empty pairs but keeping order and
// duplicates. "a&&b=&=c" gives (a, ""), (b, "") and ("", c).
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view query) {
  auto decode = [](std::string_view in) {
    std::string bytes;
    bytes.reserve(in.size());
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    for (std::size_t i = 0; i < in.size(); ++i) {
      const char c = in[i];
      if (c == '+') {
        bytes += ' ';
      } else if (c == '%' && i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
        // "%2B" gives 2 * 16 + 11 = 43, which is '+'. A % without two hex digits after it is
        // copied as it stands.
        bytes += static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2]));
        i += 2;
      } else {
        bytes += c;
      }
    }
    // Repairs the UTF-8 only after all bytes are joined, because one character may be spread over
    // several escapes.
    return text::to_utf8_lossy(bytes);
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t pos = 0;
  while (pos <= query.size()) {
    const std::size_t amp = query.find('&', pos);
    const std::string_view pair_text =
        query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    if (!pair_text.empty()) {
      const std::size_t eq = pair_text.find('=');
      const std::string_view name = pair_text.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair_text.substr(eq + 1);
      pairs.emplace_back(decode(name), decode(value));
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return pairs;
}

// The last state wins, as in examine, so a repeated name is read the same way when the URL is made
// and when the callback comes back.
std::optional<std::string> query_state(std::string_view url_text) {
  const auto url = url::parse(url_text);
  if (!url || !url->query) return std::nullopt;
  std::optional<std::string> state;
  for (auto& [name, value] : parse_form_urlencoded(*url->query)) {
    if (name == "state") state = std::move(value);
  }
  return state;
}

Result<OAuthCallbackParams> serve_oauth_callback(OAuthCallbackListener listener, const OAuthCallbackConfig& config,
                                                 const CallbackExpectation& expect) {
  const std::string& label = config.label;
  // One deadline covers the whole wait; refused requests and idle connections do not extend it.
  const auto deadline = Clock::now() + expect.time_limit;
  std::deque<Pending> pending;
  std::optional<std::string> last_refusal;

  // Declared after pending, so it runs while the deque still exists. It also closes the connection
  // judge has just answered, which judge leaves open when it ends the wait.
  struct Cleanup {
    OAuthCallbackListener& listener;
    std::deque<Pending>& pending;
    ~Cleanup() {
      for (const auto& p : pending) ::close(p.fd);
      listener.close();
    }
  } cleanup{listener, pending};

  // Erasing shifts the later indices and invalidates references into the deque, so nothing may use
  // an old reference after a drop.
  auto drop = [&](std::size_t index) {
    ::close(pending[index].fd);
    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(index));
  };

  const int listeners[2] = {ListenerAccess::v4(listener), ListenerAccess::v6(listener)};
  std::array<char, kCallbackReadBuffer> buffer{};

  // Judges the request a connection sent; a result ends the wait, nullopt lets it go on.
  auto judge = [&](std::size_t index) -> std::optional<Result<OAuthCallbackParams>> {
    const int fd = pending[index].fd;
    auto outcome = examine(pending[index].received, config, expect);
    if (auto* refused = std::get_if<Refused>(&outcome)) {
      (void)write_all(fd, kNotFoundReply);
      last_refusal = std::move(refused->reason);
      drop(index);
      return std::nullopt;
    }
    auto& accepted = std::get<Accepted>(outcome);
    // The page goes out before the parameters are checked, so the browser gets an answer on a
    // provider error too. If it can't be written, the sign-in fails even with a good code.
    const auto write_error = write_all(fd, callback_reply());
    if (write_error) {
      return backend_error("Failed to write OAuth callback response: " + *write_error);
    }
    if (accepted.error) {
      return backend_error(label + " authorization failed: " + *accepted.error);
    }
    // Only missing parameters fail here: "code=" gives an empty string and passes.
    if (!accepted.code || !accepted.state) {
      return backend_error(label +
                           " authorization did not return the expected callback "
                           "parameters.");
    }
    return OAuthCallbackParams{std::move(*accepted.code), std::move(*accepted.state)};
  };

  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) {
      std::string err = "no callback arrived within " + std::to_string(expect.time_limit.count()) + " ms";
      if (last_refusal) err += " (last refused request: " + *last_refusal + ")";
      return backend_error("Failed to receive " + label + " callback: " + err);
    }
    // A connection that went quiet is judged on what it sent; one that sent nothing is dropped.
    for (std::size_t i = pending.size(); i-- > 0;) {
      // The index counts down, so dropping an entry leaves the ones still to be visited in place.
      if (pending[i].deadline > now) continue;
      if (pending[i].received.empty()) {
        drop(i);
      } else if (auto done = judge(i)) {
        return std::move(*done);
      }
    }

    std::vector<pollfd> fds;
    for (int fd : listeners) {
      if (fd >= 0) fds.push_back({fd, POLLIN, 0});
    }
    // Entries of fds before this index are listeners, the rest connections; both loops after poll
    // rely on that order.
    const std::size_t first_conn = fds.size();
    // poll sleeps only until the nearest deadline, so that a connection gone quiet is judged on
    // time.
    auto wake = deadline;
    for (const auto& p : pending) {
      fds.push_back({p.fd, POLLIN, 0});
      wake = std::min(wake, p.deadline);
    }
    const int ready = ::poll(fds.data(), fds.size(), remaining_ms(wake, now));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return backend_error("Failed to receive " + label + " callback: " + std::strerror(errno));
    }
    if (ready == 0) continue;

    // Connections first, newest last, so that indices stay valid while dropping.
    std::vector<int> readable;
    // Errors and hang-ups count as readable too; recv then tells what happened.
    for (std::size_t i = first_conn; i < fds.size(); ++i) {
      if (fds[i].revents != 0) readable.push_back(fds[i].fd);
    }
    for (int fd : readable) {
      // Looked up by descriptor, because an earlier drop in this round may have shifted the
      // positions.
      std::size_t index = 0;
      while (index < pending.size() && pending[index].fd != fd) ++index;
      if (index == pending.size()) continue;
      Pending& conn = pending[index];

      // The request head may come in several pieces: gather them, up to the buffer's size.
      const std::size_t room = kCallbackReadBuffer - conn.received.size();
      // room is not 0 here, since a connection that filled the buffer was judged at once and is no
      // longer pending. With 0 bytes asked for, recv's result would look like a close.
      const ssize_t n = ::recv(fd, buffer.data(), room, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n < 0) {
        last_refusal = "Failed to read " + label + " callback: " + std::strerror(errno);
        drop(index);
        continue;
      }
      if (n == 0 && conn.received.empty()) {
        last_refusal = label + " callback request was malformed";
        drop(index);
        continue;
      }
      // When the client closed after sending something, n is 0: nothing is appended, the test
      // below fails, and what came earlier is judged.
      conn.received.append(buffer.data(), static_cast<std::size_t>(n));
      if (n > 0 && !head_complete(conn.received) && conn.received.size() < kCallbackReadBuffer) {
        conn.deadline = std::min(deadline, Clock::now() + kConnectionReadLimit);
        continue;
      }
      if (auto done = judge(index)) return std::move(*done);
    }

    // Accepting comes after reading, so making room for a newcomer can't drop a connection whose
    // request was ready in this round.
    for (std::size_t i = 0; i < first_conn; ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      const int conn = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) {
        // These errors concern one client or an interrupted call, not the listener, so the wait
        // goes on.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED) {
          continue;
        }
        return backend_error("Failed to receive " + label + " callback: " + std::strerror(errno));
      }
      timeval tv{};
      tv.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(kReplyWriteLimit).count();
      ::setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
      pending.push_back({conn, std::min(deadline, Clock::now() + kConnectionReadLimit), {}});
      // Above the limit the oldest connection is closed unanswered, which leaves room for a
      // newcomer that may carry the callback.
      if (pending.size() > kMaxPendingConnections) drop(0);
    }
  }
}

}  // namespace murtavine::app::oauth
