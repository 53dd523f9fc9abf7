// The server's side of the shared-memory channel (channel_server.cpp).
#pragma once

// The channel's feature bit when this server serves it
// (LUMETRA_SERVER_CHANNEL=0 in the client's environment turns it off).
long ChannelFeatures();
