// What went wrong in a transfer's TLS layer, as the curl wrapper reads it from libcurl's result: a
// verdict on the server's identity (its certificate or key refused, or an https address sent on to
// plain http), a handshake that failed for another reason, or nothing of the kind.
// Thread rule: values and pure functions, any thread. Lifetime: values.
#pragma once

namespace engine {

enum class TlsFailure {
    None,
    Untrusted,        // no trusted certificate authority signed the server's chain
    HostName,         // the certificate is for another host name
    TimeValidity,     // the certificate has expired or is not valid yet by the device's clock
    PinMismatch,      // the server's public key is not the pinned one
    InsecureRedirect, // an https address redirected to plain http
    Handshake,        // the handshake failed otherwise: reset, no common protocol, not TLS at all
};

// True for the verdicts on the server's identity. The same network gives the same verdict on every
// attempt (until its portal lets the device through or its clock is set), so a run that nobody
// watches gains nothing by waiting for it; a failed handshake may be a passing fault.
constexpr bool RefusesServer(TlsFailure failure) {
    return failure != TlsFailure::None && failure != TlsFailure::Handshake;
}

} // namespace engine
