#pragma once

// All loopback servers of the tests.
#include "dante_proxy.h"
#include "microsocks_proxy.h"
#include "nginx_server.h"
#include "squid_proxy.h"
