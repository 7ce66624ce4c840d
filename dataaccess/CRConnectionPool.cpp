// The abstract pool's slots.
#include "dataaccess/CRConnectionPool.h"

#include "runtime/Exceptions.h"

bool TCRConnectionPool::ReturnConnection(TCRConnection*) { RaiseAbstractError(); }
