#ifndef QN_RELEASE_H
#define QN_RELEASE_H

// The release every peer must speak; identities and subscriptions carry it.
#define QN_RELEASE "v5.4"

#endif
