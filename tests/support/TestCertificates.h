// A throw-away certificate authority and the server certificates a test needs, made with the openssl
// command in a folder of the caller's: valid ones, ones for another host name, expired ones or ones
// not valid yet, each with its own key and that key's pin in libcurl's "sha256//<base64>" form.
// Thread rule: one owner. Lifetime: the files live as long as the caller's folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ServerCertificate {
    std::filesystem::path certificate; // PEM
    std::filesystem::path key;         // PEM, unencrypted
    std::string pin;                   // "sha256//" + base64 of the SHA-256 of the public key
};

class TestCertificates {
public:
    // Makes the authority (valid from a day ago for 30 days). Throws std::runtime_error with
    // openssl's output when a step fails.
    explicit TestCertificates(std::filesystem::path dir);

    // The authority's certificate: the file a client is told to trust.
    const std::filesystem::path& CaFile() const { return m_CaFile; }

    // A certificate signed by the authority for the subjectAltName entries (such as
    // "IP:127.0.0.1,DNS:localhost"), valid from notBefore to notAfter ("YYYYMMDDHHMMSSZ"); empty
    // dates: from a day ago for a week. name names its files.
    ServerCertificate Issue(const std::string& name, const std::string& altNames, std::string notBefore = {},
                            std::string notAfter = {});
    // A certificate for 127.0.0.1 signed by a second authority that no client trusts.
    ServerCertificate IssueUntrusted(const std::string& name);

private:
    void MakeAuthority(const std::string& name);
    void Openssl(const std::string& step, std::vector<std::string> args) const;
    ServerCertificate Sign(const std::string& authority, const std::string& name, const std::string& altNames,
                           const std::string& notBefore, const std::string& notAfter);

    std::filesystem::path m_Dir;
    std::filesystem::path m_CaFile;
};

} // namespace testsupport
