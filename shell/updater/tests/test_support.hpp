/*
 * Gives the updater's tests a temporary folder, file and base64 helpers, and wrappers that run
 * minisign and openssl to make keys, signatures and certificates. The generators write into a
 * TempDir that the caller owns, and the structs they return hold only paths, so the folder must
 * outlive them. A tool that is absent or fails raises an exception.
 */
#pragma once
// Keys, signatures and certificates made at test time with Debian's minisign and openssl.
#include <sodium.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace murtavine::updater::testing {

namespace fs = std::filesystem;

// Owns a fresh folder and deletes it with all its contents at the end. Copying is disabled because
// two owners would delete the same folder.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string.
    std::string pattern = (fs::temp_directory_path() / "murtavine-updater-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline void run(const std::string& command) {
  // Input comes from /dev/null, so a tool that asks a question reads end of file instead of
  // hanging the test. The command goes through a shell; callers put paths in single quotes, so a
  // path must not contain one.
  const std::string quiet = command + " </dev/null >/dev/null 2>&1";
  if (std::system(quiet.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

inline std::string base64(const std::string& data) {
  // The reported length counts a terminating NUL: 42 bytes need 57, of which 56 remain after the
  // resize below.
  std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// A minisign key pair without a password; the secret key lives only in the temporary folder.
struct MinisignKeys {
  fs::path pub, sec;

  static MinisignKeys generate(const TempDir& dir, const std::string& name) {
    MinisignKeys k{dir / (name + ".pub"), dir / (name + ".key")};
    run("minisign -G -f -W -p '" + k.pub.string() + "' -s '" + k.sec.string() + "'");
    return k;
  }
  std::string pub_text() const { return read_file(pub); }
  std::string pub_base64() const { return base64(pub_text()); }

  // The .minisig text for `file`: prehashed unless `legacy`; minisign's default trusted comment
  // unless one is given.
  std::string sign(const fs::path& file, bool legacy = false, const std::string& comment = {}) const {
    // The signature file's name depends only on `file`, so signing the same file again overwrites
    // it; the text is returned to keep each result apart.
    const fs::path out = file.string() + ".minisig";
    std::string cmd = "minisign -S -s '" + sec.string() + "' -m '" + file.string() + "' -x '" + out.string() + "'";
    if (legacy) cmd += " -l";
    if (!comment.empty()) cmd += " -t '" + comment + "'";
    run(cmd);
    return read_file(out);
  }
};

// A certificate authority and a server certificate for 127.0.0.1 signed by it.
struct TestPki {
  fs::path ca_cert, server_cert, server_key;

  // The order matters: the CA must exist before it can sign the server's request. The keys are
  // stored without a passphrase, so neither the tools nor a server has to ask for one, and the
  // certificates last two days.
  static TestPki generate(const TempDir& dir, const std::string& name) {
    TestPki p{dir / (name + "-ca.pem"), dir / (name + "-server.pem"), dir / (name + "-server.key")};
    const auto ca_key = dir / (name + "-ca.key");
    const auto csr = dir / (name + "-server.csr");
    const auto ext = dir / (name + "-server.ext");
    write_file(ext,
               "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
               "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=" + name +
        " test CA' -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'"
        " -keyout '" +
        ca_key.string() + "' -out '" + p.ca_cert.string() + "'");
    run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1' -keyout '" +
        p.server_key.string() + "' -out '" + csr.string() + "'");
    run("openssl x509 -req -days 2 -in '" + csr.string() + "' -CA '" + p.ca_cert.string() + "' -CAkey '" +
        ca_key.string() + "' -CAcreateserial -extfile '" + ext.string() + "' -out '" + p.server_cert.string() + "'");
    return p;
  }
};

}  // namespace murtavine::updater::testing
