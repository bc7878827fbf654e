/*
 * Drives download_verified against local servers and checks the body, the progress messages and
 * the exact or leading error text. HttpServer gives regular responses, while RawServer writes
 * hand-made bytes for truncated, stalled or falsely announced ones. The error prefix tells which
 * stage failed: the request, the status, reading the body or the digest. Many failure cases pass
 * an empty digest, which on its own would end in a mismatch, so the other text they expect also
 * shows that the earlier stage was the one reported.
 */
#include "commands/engine/verified_download.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/http_server.h"

namespace ka {
namespace {

using test::HttpServer;
using test::RawServer;

std::string pattern_bytes(size_t size) {
  std::string bytes(size, '\0');
  // Gives 7, 138, 18 and so on, repeating every 251 bytes. As 251 is prime and no power-of-two
  // chunk size is a multiple of it, swapped or repeated chunks change the content and the digest.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

struct Recorder {
  std::vector<Json> messages;
  Channel channel() {
    // Captures this, so the recorder must stay in place for as long as the channel is in use.
    return [this](const Json& m) { messages.push_back(m); };
  }
};

// Serves `body` with a Content-Length, written in 64 KiB pieces so the client sees several chunks.
void serve_with_length(HttpServer& http, const std::string& path, std::string body) {
  // The body is copied into the handler and again into the provider, since both run after this
  // function has returned.
  http.server().Get(path, [body](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(body.size(), "application/zip",
                             [body](size_t offset, size_t length, httplib::DataSink& sink) {
                               // Writing less than the requested length is fine: the provider is
                               // called again with a higher offset until the announced size has
                               // been sent.
                               sink.write(body.data() + offset, std::min<size_t>(length, 64 * 1024));
                               return true;
                             });
  });
}

TEST(Download, BodyWithLengthReportsEveryChunkUpToExactlyHundred) {
  HttpServer http;
  // 3,158,073 bytes, so the last 1 MiB chunk is a partial one. The upper bound on messages below
  // works out as 3,158,073 / 16,384, rounded down to 192.
  const std::string body = pattern_bytes((3 << 20) + 12345);
  serve_with_length(http, "/pkg.zip", body);

  Recorder progress;
  // Upper-case digests match too.
  std::string upper = hex_sha256(body);
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  auto result = download_verified(http.url("/pkg.zip"), upper, progress.channel());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->view(), body);

  ASSERT_GE(progress.messages.size(), 2u);
  // Chunks of up to 1 MiB, not the HTTP client's 16 KiB pieces.
  EXPECT_LT(progress.messages.size(), body.size() / (16 * 1024));
  std::uint64_t previous = 0;
  for (size_t i = 0; i < progress.messages.size(); ++i) {
    const Json& m = progress.messages[i];
    // Compares the serialized text because looking up members would not reveal their order; the
    // prefix is 11 characters long.
    ASSERT_EQ(m.dump().substr(0, 11), "{\"percent\":");  // key order
    EXPECT_EQ(m["total_bytes"], body.size());
    std::uint64_t received = m["received_bytes"];
    // Strictly greater: a message that adds no bytes would fail here.
    EXPECT_GT(received, previous);
    previous = received;
    // Only the last message may say 100, so a listener can take that value as the end of the body.
    if (i + 1 < progress.messages.size()) {
      EXPECT_LT(m["percent"].get<double>(), 100.0);
    }
  }
  EXPECT_EQ(previous, body.size());
  EXPECT_EQ(progress.messages.back()["percent"].get<double>(), 100.0);
}

TEST(Download, ChunkedBodyHasNoTotal) {
  HttpServer http;
  const std::string body = pattern_bytes(300 * 1024);
  http.server().Get("/chunked", [body](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [body](size_t offset, httplib::DataSink& sink) {
      // 300 KiB in 50 KiB pieces takes six calls; the seventh, at offset 307,200, ends the body.
      if (offset >= body.size()) {
        sink.done();
        return true;
      }
      sink.write(body.data() + offset, std::min<size_t>(body.size() - offset, 50 * 1024));
      return true;
    });
  });
  Recorder progress;
  auto result = download_verified(http.url("/chunked"), hex_sha256(body), progress.channel());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->view(), body);
  ASSERT_FALSE(progress.messages.empty());
  // Without a Content-Length the total is unknown, so both fields are present but null, and only
  // received_bytes tells how far the download is.
  for (const Json& m : progress.messages) {
    EXPECT_TRUE(m["percent"].is_null());
    EXPECT_TRUE(m["total_bytes"].is_null());
  }
  EXPECT_EQ(progress.messages.back()["received_bytes"], body.size());
}

TEST(Download, DigestIsComparedExactlyAfterLowerCasing) {
  HttpServer http;
  const std::string body = "package bytes";
  http.server().Get("/p", [body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  const std::string digest = hex_sha256(body);
  // The expected digest is not trimmed or completed: a trailing space, a newline or a missing
  // first digit fails. An empty digest fails as well unless the option below is set.
  for (const std::string& expected : {digest + " ", digest + "\n", std::string(), digest.substr(1)}) {
    auto result = download_verified(http.url("/p"), expected, [](const Json&) {});
    ASSERT_FALSE(result.ok()) << "'" << expected << "'";
    EXPECT_EQ(result.error(), "file integrity check failed (SHA-256 mismatch)");
  }

  DownloadOptions skip;
  // The option covers the empty string alone; "00" is still compared and rejected.
  skip.empty_digest_skips_check = true;
  auto unchecked = download_verified(
      http.url("/p"), "", [](const Json&) {}, skip);
  ASSERT_TRUE(unchecked.ok());
  EXPECT_EQ(unchecked->view(), body);
  auto still_checked = download_verified(
      http.url("/p"), "00", [](const Json&) {}, skip);
  EXPECT_FALSE(still_checked.ok());
}

// No bytes means no chunk and so no message, not even a final 100 percent. The digest check still
// runs, against the hash of empty input.
TEST(Download, EmptyBodySendsNoProgress) {
  HttpServer http;
  http.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "application/octet-stream");
  });
  Recorder progress;
  auto result = download_verified(http.url("/empty"), hex_sha256(""), progress.channel());
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->view(), "");
  EXPECT_TRUE(progress.messages.empty());
}

TEST(Download, StatusTextCarriesCodeAndReasonAsSent) {
  HttpServer http;
  http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such package", "text/plain");
  });
  Recorder progress;
  auto result = download_verified(http.url("/missing"), "", progress.channel());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "download request returned status 404 Not Found");
  EXPECT_TRUE(progress.messages.empty());

  // The standard phrase for 503 is "Service Unavailable"; sending another one proves that the text
  // comes from the response and not from a built-in table.
  RawServer raw([](int socket) {
    RawServer::send_all(socket, "HTTP/1.1 503 Come Back Later\r\nContent-Length: 0\r\n\r\n");
  });
  DownloadOptions update;
  // The order matters: request failure, bad status, failed chunk, digest mismatch. The first three
  // are prefixes completed with details, the last is the whole message.
  update.texts = {"update download request failed: ", "update download returned status ",
                  "failed to read update chunk: ", "update integrity check failed (SHA-256 mismatch)"};
  auto custom = download_verified(
      raw.url("/x"), "", [](const Json&) {}, update);
  ASSERT_FALSE(custom.ok());
  EXPECT_EQ(custom.error(), "update download returned status 503 Come Back Later");
}

TEST(Download, RedirectToAnotherHostIsFollowedAndTheFinalStatusDecides) {
  HttpServer http;
  const std::string body = pattern_bytes(4096);
  serve_with_length(http, "/final.zip", body);
  http.server().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  // The target URL is built when the request arrives, through a reference to the server, so http
  // has to outlive its handlers.
  http.server().Get("/redirect", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(http.url("/final.zip"));
  });
  http.server().Get("/redirect-gone", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(http.url("/gone"));
  });
  // Redirects to itself, so the client has to give up by itself. That counts as a failed request,
  // not as a bad status.
  http.server().Get("/loop", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(http.url("/loop", "localhost"));
  });

  // Starts at "localhost" and is sent to the server's default host name, so the host changes
  // although the same server answers.
  auto followed = download_verified(http.url("/redirect", "localhost"), hex_sha256(body), [](const Json&) {});
  ASSERT_TRUE(followed.ok()) << followed.error();
  EXPECT_EQ(followed->view(), body);

  // The 404 at the end of the chain is reported, not the redirect status that led there.
  auto gone = download_verified(http.url("/redirect-gone", "localhost"), "", [](const Json&) {});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "download request returned status 404 Not Found");

  auto loop = download_verified(http.url("/loop", "localhost"), "", [](const Json&) {});
  ASSERT_FALSE(loop.ok());
  EXPECT_TRUE(loop.error().starts_with("download request failed: ")) << loop.error();
}

TEST(Download, RequestFailuresUseTheRequestText) {
  HttpServer http;
  // The server is destroyed when the lambda returns, which leaves a URL whose port no longer has a
  // listener.
  const std::string closed_port_url = [] {
    RawServer gone([](int) {});
    return gone.url("/x");
  }();
  // Covers a refused connection, text that is no URL, and two schemes other than HTTP. They share
  // one prefix, so callers need not tell them apart.
  for (const std::string& url : {closed_port_url, std::string("not a url"), std::string("file:///etc/passwd"),
                                 std::string("ftp://127.0.0.1/x")}) {
    auto result = download_verified(url, "", [](const Json&) {});
    ASSERT_FALSE(result.ok()) << url;
    EXPECT_TRUE(result.error().starts_with("download request failed: ")) << url << ": " << result.error();
    // Something must follow the prefix, so the user always gets a reason.
    EXPECT_GT(result.error().size(), std::string("download request failed: ").size());
  }
}

TEST(Download, BodyFailuresUseTheChunkText) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  // Sends 400 of the 1000 announced bytes and then stops. Those 400 are still reported as progress
  // before the download fails.
  RawServer broken([&](int socket) { RawServer::send_all(socket, head + std::string(400, 'x')); });
  Recorder progress;
  auto cut = download_verified(broken.url("/cut"), "", progress.channel());
  ASSERT_FALSE(cut.ok());
  EXPECT_TRUE(cut.error().starts_with("failed to read download chunk: ")) << cut.error();
  ASSERT_FALSE(progress.messages.empty());
  EXPECT_EQ(progress.messages.back()["received_bytes"], 400);

  RawServer stalled([&](int socket) {
    RawServer::send_all(socket, head + std::string(100, 'x'));
    // Holds the connection open for up to 100 times 50 ms, 5 seconds, well past the 1 second stall
    // limit. Checking stopping() lets the server shut down without sitting out the rest.
    for (int i = 0; i < 100 && !stalled.stopping(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  DownloadOptions quick;
  quick.limits.stall_seconds = 1;
  auto stall = download_verified(
      stalled.url("/stall"), "", [](const Json&) {}, quick);
  ASSERT_FALSE(stall.ok());
  EXPECT_TRUE(stall.error().starts_with("failed to read download chunk: ")) << stall.error();
  // The number is inserted as it is, with no singular form for 1.
  EXPECT_TRUE(stall.error().ends_with("no data received for 1 seconds")) << stall.error();
}

TEST(Download, OversizedBodiesFailWithoutReservingThem) {
  RawServer huge([](int socket) {
    // Announces 20,000,000,000 bytes, more than the 16 GiB ceiling checked in the next test, but
    // sends three. The request text, not the chunk text, shows that the header alone led to the
    // refusal.
    RawServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: 20000000000\r\n\r\nabc");
  });
  auto announced = download_verified(huge.url("/huge"), "", [](const Json&) {});
  ASSERT_FALSE(announced.ok());
  EXPECT_TRUE(announced.error().starts_with("download request failed: ")) << announced.error();

  HttpServer http;
  http.server().Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink& sink) {
      if (offset >= 4096) {
        sink.done();
        return true;
      }
      sink.write(std::string(1024, 'y').data(), 1024);
      return true;
    });
  });
  DownloadOptions small;
  // A chunked body announces no length, so the limit can only act while data arrives: the second
  // 1024-byte piece brings the total to 2048, above 2000.
  small.limits.max_body_bytes = 2000;
  auto grown = download_verified(
      http.url("/chunked"), "", [](const Json&) {}, small);
  ASSERT_FALSE(grown.ok());
  EXPECT_TRUE(grown.error().starts_with("download request failed: ")) << grown.error();
}

TEST(Download, AnnouncedLengthAboveHalfTheMemoryIsRefusedBeforeTheBody) {
  const std::uint64_t limit = memory_body_limit();
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  // Two upper bounds hold at once: with 8 GiB of memory the limit is at most 4 GiB, with 64 GiB it
  // is at most 16 GiB. Casting before multiplying avoids overflow where long has 32 bits.
  EXPECT_LE(limit, static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page) / 2);
  EXPECT_LE(limit, std::uint64_t{16} << 30);
  // One byte over the limit, the smallest length that has to be refused.
  const std::string announced = std::to_string(limit + 1);
  RawServer big([announced](int socket) {
    RawServer::send_all(socket, "HTTP/1.1 200 OK\r\nContent-Length: " + announced + "\r\n\r\nabc");
  });
  std::atomic<int> messages{0};
  auto result = download_verified(big.url("/big"), "", [&](const Json&) { ++messages; });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "download request failed: announced length of " + announced +
                                " bytes is above the limit of " + std::to_string(limit) + " bytes");
  // Three body bytes were sent along with the header, yet none may be reported, because the
  // refusal comes first.
  EXPECT_EQ(messages.load(), 0);
}

TEST(Download, ProgressDeliveryFailuresAreIgnored) {
  HttpServer http;
  const std::string body = pattern_bytes(200 * 1024);
  serve_with_length(http, "/p", body);
  // A listener that throws on each message must not end the transfer: the complete body is still
  // returned and its digest still checked.
  auto result = download_verified(http.url("/p"), hex_sha256(body),
                                  [](const Json&) { throw std::runtime_error("page gone"); });
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->view(), body);
}

// Well-known SHA-256 test vectors; they also fix the output format as 64 lower-case hex digits,
// which the digest comparison relies on.
TEST(Sha256, KnownDigests) {
  EXPECT_EQ(hex_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The query is cut off before the last slash is looked for; otherwise "?sig=abc&x=/y" would give
// "y". Fragments and percent escapes stay as written, and a fixed name steps in when nothing is
// left, as for a URL ending in a slash.
TEST(FilenameFromUrl, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://cdn.example/pkg/Installer.dmg?sig=abc&x=/y", "Installer.dmg"},
      {"https://cdn.example/pkg/", "KestruneAudioManager-update"},
      {"https://cdn.example/pkg/?q=1", "KestruneAudioManager-update"},
      {"https://cdn.example/pkg/Manager.dmg#part", "Manager.dmg#part"},
      {"https://cdn.example/a%20b.dmg", "a%20b.dmg"},
      {"plainname", "plainname"},
      {"", "KestruneAudioManager-update"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(filename_from_url(url), name) << url;
}

}  // namespace
}  // namespace ka
