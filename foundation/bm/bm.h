#ifndef BM_H
#define BM_H

/* The platform library: every area of it. */

#include <bm/bm_types.h>
#include <bm/bm_err.h>
#include <bm/bm_utf8.h>
#include <bm/bm_str.h>
#include <bm/bm_platform.h>
#include <bm/bm_reg.h>
#include <bm/bm_sync.h>
#include <bm/bm_time.h>
#include <bm/bm_log.h>
#include <bm/bm_path.h>
#include <bm/bm_file.h>
#include <bm/bm_dir.h>
#include <bm/bm_process.h>

#endif
