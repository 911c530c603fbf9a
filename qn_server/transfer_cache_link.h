#ifndef TRANSFER_CACHE_LINK_H
#define TRANSFER_CACHE_LINK_H

// The send side of the item transfer cache the item queries use.

#include "qn_attr_types.h"
#include "qn_sum_types.h"

int qn_init_cache();
int qn_put_file_summary_item(int sock, attr_desc_t **attr_desc, int num_attr, file_summary_t *item);
int qn_put_cache(int sock);

#endif
