%% Checks, inside a running ejabberd node, that the cluster's archive backend (mod_mam_keyed)
%% answers what ejabberd's own Mnesia backend answers: the same archive is written through
%% both, then every query of a table of filters and RSM cursors is asked of both, and both
%% archives are trimmed the same ways. Runs in the erl_call process on the node; leaves
%% ejabberd's Mnesia archive table behind (the node is the test's own).
-module(archive_backend_check).
-export([run/0]).

%% xmpp's RSM set, field for field (this file is compiled without ejabberd's headers).
-record(rsm_set, {'after', before, count, first, index, last, max}).

-define(HOST, <<"localhost">>).
-define(ROOMS, <<"conference.localhost">>).
-define(BASE, 1700000000000000).
-define(BACKENDS, [mod_mam_mnesia, mod_mam_keyed]).

%% {agree, Cases} or {disagree, Cases, FirstFew}: each disagreement is
%% {What, Query, RSM, MnesiaAnswer, KeyedAnswer}, an answer shown by its ids.
run() ->
    ok = mod_mam_mnesia:init(?HOST, []),
    [M:remove_user(U, S) || M <- ?BACKENDS, {U, S} <- [{<<"check">>, ?HOST}, {<<"room">>, ?ROOMS}]],
    Peers = [jid:make(<<"bob">>, ?HOST, <<"r1">>), jid:make(<<"carol">>, ?HOST, <<"r2">>),
             jid:make(<<"bob">>, ?HOST, <<"r2">>)],
    %% Ids one per millisecond, and three stored twice: two messages in one microsecond get
    %% the same id from ejabberd.
    Ids = [id(I) || I <- lists:seq(1, 50)] ++ [id(7), id(7), id(33)],
    lists:foldl(fun(Id, N) ->
                        El = {xmlel, <<"message">>, [{<<"type">>, <<"chat">>}],
                              [{xmlel, <<"body">>, [], [{xmlcdata, integer_to_binary(N)}]}]},
                        Peer = lists:nth(N rem 3 + 1, Peers),
                        Type = case N rem 5 of 0 -> groupchat; _ -> chat end,
                        [ok = M:store(El, ?HOST, {<<"check">>, ?HOST}, Type, Peer, <<>>, recv, Id)
                         || M <- ?BACKENDS],
                        %% A room's archive on another host, which a host's purge leaves alone.
                        [ok = M:store(El, ?HOST, {<<"room">>, ?ROOMS}, groupchat, Peer, <<"n">>, recv, Id)
                         || M <- ?BACKENDS],
                        N + 1
                end, 0, Ids),
    Queries = [[], [{with, jid:make(<<"bob">>, ?HOST)}], [{with, jid:make(<<"bob">>, ?HOST, <<"r1">>)}],
               [{start, at(20)}], [{'end', at(20)}],
               [{start, at(10)}, {'end', at(40)}, {with, jid:make(<<"carol">>, ?HOST)}]],
    %% Cursors of stored ids (the oldest, a doubled one, the newest), between and past them,
    %% and ones not written as ids are, which the Mnesia backend compares as strings.
    Cursors = [undefined, <<>>, bin(1), bin(2), bin(7), bin(8), bin(33), bin(50), bin(51), bin(0),
               integer_to_binary(id(7) + 1), <<"1">>, <<"99999999999999999">>, <<"abc">>, <<"-5">>,
               <<"-99999999999999999">>, <<"0001">>, <<"00000000000000000000000001">>, <<"+", (bin(7))/binary>>],
    Sizes = [undefined, 0, 1, 10, 20, 60],
    RSMs = [undefined, #rsm_set{}]
        ++ [#rsm_set{max = Max, before = C} || Max <- Sizes, C <- Cursors]
        ++ [#rsm_set{max = Max, 'after' = C} || Max <- Sizes, C <- Cursors]
        ++ [#rsm_set{max = 5, 'after' = bin(10), before = bin(40)},
            #rsm_set{max = 5, 'after' = <<>>, before = bin(40)}],
    Selects = [{select, Q, R} || Q <- Queries, R <- RSMs],
    %% Each trim, then the whole archive of both, its newest page and count, and what is
    %% left of the room's.
    Trims = [{remove_from_archive, fun(M) -> M:remove_from_archive(<<"check">>, ?HOST, jid:make(<<"carol">>, ?HOST)) end},
             {delete_old_messages, fun(M) -> M:delete_old_messages(global, at(20), chat) end},
             {delete_old_messages_batch, fun(M) -> purge(M, none, 0) end},
             {remove_user, fun(M) -> M:remove_user(<<"check">>, ?HOST), ok end}],
    Me = jid:make(<<"check">>, ?HOST, <<"x">>),
    Room = jid:make(<<"room">>, ?ROOMS),
    %% Every select on the whole archive, before the first trim.
    Read = [{S, [answer(M, Q, R) || M <- ?BACKENDS]} || {select, Q, R} = S <- Selects],
    Trimmed = [{{T, [], undefined}, [{F(M), answer(M, [], undefined), answer(M, [], #rsm_set{max = 5, before = <<>>}),
                                      M:is_empty_for_user(<<"check">>, ?HOST),
                                      length(element(1, M:select(?HOST, Me, Room, [], undefined, chat)))}
                                     || M <- ?BACKENDS]} || {T, F} <- Trims],
    case [{W, Q, R, brief(A), brief(B)} || {{W, Q, R}, [A, B]} <- Read ++ Trimmed, A /= B] of
        [] -> {agree, length(Read) + length(Trimmed)};
        Bad -> {disagree, length(Read) + length(Trimmed), lists:sublist(Bad, 3)}
    end.

id(Ms) -> ?BASE + Ms * 1000.
bin(Ms) -> integer_to_binary(id(Ms)).
at(Ms) -> misc:usec_to_now(id(Ms) + 500).

%% Messages of one id may come in either order; mod_mam sorts a page by id before sending it.
answer(M, Query, RSM) ->
    Me = jid:make(<<"check">>, ?HOST, <<"x">>),
    case M:select(?HOST, Me, Me, Query, RSM, chat) of
        {Msgs, Complete, Count} -> {lists:sort(Msgs), Complete, Count};
        Other -> Other
    end.

%% The batched purge of the host's messages older than 30 ms, run to its end as ejabberd
%% runs it (which three a batch takes is the backend's own order); how many went.
purge(M, State, Deleted) ->
    case M:delete_old_messages_batch(?HOST, at(30), all, 3, State) of
        {ok, _, 0} -> Deleted;
        {ok, Next, N} -> purge(M, Next, Deleted + N)
    end.

brief({Msgs, Complete, Count}) when is_list(Msgs) -> {[Id || {Id, _, _} <- Msgs], Complete, Count};
brief({Result, Whole, Newest, Empty, RoomLeft}) -> {Result, brief(Whole), brief(Newest), Empty, RoomLeft};
brief(Other) -> Other.
