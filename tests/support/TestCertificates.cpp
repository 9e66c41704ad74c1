/*
 * Creates a test authority and server certificates in one folder by running the openssl command
 * line. The constructor makes the authority "ca"; Issue signs with it, while IssueUntrusted signs
 * with a second authority made on first use. Both go through Sign, which makes a key and a
 * request, has the request signed and derives the key's pin. Each step reads files the step before
 * wrote, and Openssl throws when one fails, so a returned certificate has passed them all.
 */
#include "TestCertificates.h"

#include "ChildProcess.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// The limit holds for one openssl call, not for a whole certificate: Sign makes five.
constexpr double STEP_LIMIT_SECONDS = 60;
constexpr const char* OPENSSL = "/usr/bin/openssl";

// A file that cannot be opened gives an empty string, so a missing log does not hide the error
// being reported.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The time offset from now in openssl's GeneralizedTime form.
std::string DateFromNow(std::chrono::hours offset) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
    std::tm utc{};
    gmtime_r(&t, &utc);
    // The result is 14 digits and a Z, 15 characters, in UTC as the Z states.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &utc);
    return text;
}

} // namespace

TestCertificates::TestCertificates(fs::path dir) : m_Dir(std::move(dir)) {
    fs::create_directories(m_Dir);
    MakeAuthority("ca");
    m_CaFile = m_Dir / "ca.pem";
}

void TestCertificates::Openssl(const std::string& step, std::vector<std::string> args) const {
    const fs::path log = m_Dir / "openssl.log";
    // Removing the log first keeps an earlier step's output out of this step's error message.
    fs::remove(log);
    args.insert(args.begin(), OPENSSL);
    auto status = ChildProcess::Run(args, STEP_LIMIT_SECONDS, log.string());
    if (!status || *status != 0) throw std::runtime_error("TestCertificates: " + step + " failed:\n" + ReadText(log));
}

// The certificate goes to name.pem in the main folder, and the key, config and records to a
// subfolder called name. "openssl ca" needs the index and serial files to exist beforehand, even
// if the index is empty. As unique_subject is off, one name can be issued repeatedly.
void TestCertificates::MakeAuthority(const std::string& name) {
    const fs::path dir = m_Dir / name;
    fs::create_directories(dir / "issued");
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // openssl reads them.
    std::ofstream(dir / "index.txt").close();
    std::ofstream(dir / "serial") << "01\n";
    // The signing rules of "openssl ca": names come from the request, its extensions (the host names) are kept.
    std::ofstream(dir / "ca.cnf") << "[ca]\ndefault_ca = local\n[local]\n"
                                  << "database = " << (dir / "index.txt").string() << "\n"
                                  << "new_certs_dir = " << (dir / "issued").string() << "\n"
                                  << "serial = " << (dir / "serial").string() << "\n"
                                  << "certificate = " << (m_Dir / (name + ".pem")).string() << "\n"
                                  << "private_key = " << (dir / "ca.key").string() << "\n"
                                  << "default_md = sha256\npolicy = any\ncopy_extensions = copy\n"
                                  << "unique_subject = no\n[any]\ncommonName = supplied\n";
    // The certificate is self-signed and valid for 30 days, longer than the 7 days Sign gives by
    // default. -nodes leaves the key unencrypted, so no passphrase is asked for.
    Openssl("the authority " + name,
            {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             (dir / "ca.key").string(), "-out", (m_Dir / (name + ".pem")).string(), "-days", "30", "-subj",
             "/CN=Mirto test authority " + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"});
}

// The name becomes both the common name and the file name, so it must not be "ca" or "stranger",
// whose .pem files belong to the authorities. Repeating a name overwrites its files with a new key
// and thus a new pin.
ServerCertificate TestCertificates::Sign(const std::string& authority, const std::string& name,
                                         const std::string& altNames, const std::string& notBefore,
                                         const std::string& notAfter) {
    ServerCertificate out;
    out.key = m_Dir / (name + ".key");
    out.certificate = m_Dir / (name + ".pem");
    const fs::path request = m_Dir / (name + ".csr");
    Openssl("the request for " + name, {"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                                        "-keyout", out.key.string(), "-out", request.string(), "-subj", "/CN=" + name,
                                        "-addext", "subjectAltName=" + altNames});
    // Explicit dates allow a certificate that is expired or not yet valid. Empty ones give a range
    // from 24 hours ago to 7 days ahead. -batch suppresses the confirmation questions.
    Openssl("signing " + name, {"ca", "-batch", "-notext", "-config", (m_Dir / authority / "ca.cnf").string(), "-in",
                                request.string(), "-out", out.certificate.string(), "-startdate",
                                notBefore.empty() ? DateFromNow(std::chrono::hours(-24)) : notBefore, "-enddate",
                                notAfter.empty() ? DateFromNow(std::chrono::hours(24 * 7)) : notAfter});
    // The pin covers the public key, not the certificate: DER form, then SHA-256, then base64. The
    // 32 digest bytes become 44 characters, 52 with the "sha256//" prefix.
    const fs::path der = m_Dir / (name + ".pub.der"), digest = m_Dir / (name + ".pub.sha256"),
                   base64 = m_Dir / (name + ".pub.b64");
    Openssl("the public key of " + name,
            {"pkey", "-in", out.key.string(), "-pubout", "-outform", "DER", "-out", der.string()});
    Openssl("the key digest of " + name, {"dgst", "-sha256", "-binary", "-out", digest.string(), der.string()});
    Openssl("the pin of " + name, {"base64", "-A", "-in", digest.string(), "-out", base64.string()});
    std::string pin = ReadText(base64);
    while (!pin.empty() && (pin.back() == '\n' || pin.back() == '\r')) pin.pop_back();
    out.pin = "sha256//" + pin;
    return out;
}

ServerCertificate TestCertificates::Issue(const std::string& name, const std::string& altNames, std::string notBefore,
                                          std::string notAfter) {
    return Sign("ca", name, altNames, notBefore, notAfter);
}

ServerCertificate TestCertificates::IssueUntrusted(const std::string& name) {
    // Made once and then reused, as a second MakeAuthority would replace the key behind
    // certificates already issued. Its certificate is not in m_CaFile, so a client that trusts
    // only that file rejects what it signs.
    if (!fs::exists(m_Dir / "stranger.pem")) MakeAuthority("stranger");
    return Sign("stranger", name, "IP:127.0.0.1,DNS:localhost", {}, {});
}

} // namespace testsupport
