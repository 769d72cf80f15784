// Eight bytes of thread-local data, reached through __tls_get_addr.
__thread void* tls_slot;

void** tls_slot_address(void)
{
    return &tls_slot;
}
