// Whether the server speaks the extension interface, asked once at start-up.
//
// A server that does not know the extension (any server in the field) keeps
// the driver on the first interface for the whole load: every entry point
// then behaves, and sends, exactly as it always has.
#pragma once

// Asks the server once, right after it answered RpcInitServer; silent
// whatever happens.  Forgotten by ForgetExtension (at shutdown).
// spelling is the endpoint's for this server (server_endpoint.h).
void NegotiateExtension(unsigned long spelling);
void ForgetExtension();

// Whether the server offered the feature (a bit of transport/extension.h).
bool ServerOffers(long feature);
