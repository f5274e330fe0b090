%% A message archive backend for ejabberd's mod_mam (`db_type: keyed`) whose history pages
%% cost one page: each archive is a range of one Mnesia ordered_set, kept in RAM with a disk
%% log on every node of the cluster, a page walks keys from its RSM cursor, and each
%% archive's count is kept beside it.
%% Runs in the calling process (a room's, a session's, an ejabberdctl command's).
-module(mod_mam_keyed).

-behaviour(mod_mam).

-export([init/2, remove_user/2, remove_room/3, remove_from_archive/3,
         delete_old_messages/3, delete_old_messages_batch/5, extended_fields/0,
         store/8, write_prefs/4, get_prefs/2, select/6,
         is_empty_for_user/2, is_empty_for_room/3]).

-include_lib("kernel/include/logger.hrl").
-include("xmpp.hrl").
-include("mod_mam.hrl").

%% One archived message. `key` is {{LUser, LServer}, Id, Seq}: Id is the message's archive
%% id (microseconds since 1970, what the client sees as the RSM cursor and the stanza id)
%% and Seq tells apart the rare messages of one archive stored in the same microsecond,
%% which ejabberd gives the same id. Mnesia orders keys as Erlang terms, so one archive is
%% one contiguous range, oldest first.
-record(archive_keyed, {key :: {{binary(), binary()}, integer(), non_neg_integer()},
                        peer :: ljid() | undefined,
                        bare_peer :: ljid(),
                        packet :: xmlel() | message(),
                        nick = <<>> :: binary(),
                        type = chat :: chat | groupchat}).

%% How many messages archive `us` holds, written in the transaction of every write or
%% delete of its messages, so that a page's RSM count costs one read.
-record(archive_keyed_count, {us :: {binary(), binary()}, messages = 0 :: non_neg_integer()}).

%% Bounds of a range within one archive: every id is a non-negative integer and every
%% Seq an integer, and any atom sorts after any number.
-define(LOWEST, -1).
-define(HIGHEST, infinity).

%% ---- setup ----

%% The tables are made through ejabberd's table helper, so a node that joins the cluster
%% takes a copy of the same kind as node 1's, and a node started again keeps its own.
init(_Host, _Opts) ->
    Tables = [{archive_keyed, [{disc_copies, [node()]}, {type, ordered_set},
                               {attributes, record_info(fields, archive_keyed)}]},
              {archive_keyed_count, [{disc_copies, [node()]},
                                     {attributes, record_info(fields, archive_keyed_count)}]},
              {archive_prefs, [{disc_copies, [node()]},
                               {attributes, record_info(fields, archive_prefs)}]}],
    Made = [{Name, ejabberd_mnesia:create(?MODULE, Name, Def)} || {Name, Def} <- Tables],
    case [M || {_, R} = M <- Made, element(1, R) /= atomic] of
        [] -> ok;
        Failed ->
            ?LOG_ERROR("Cannot create the message archive tables: ~p", [Failed]),
            {error, db_failure}
    end.

extended_fields() -> [].

%% ---- writing ----

store(Pkt, _LServer, {LUser, LServer} = US, Type, Peer, Nick, _Dir, Id) ->
    LPeer = {PUser, PServer, _} = jid:tolower(Peer),
    Row = #archive_keyed{peer = LPeer, bare_peer = {PUser, PServer, <<>>},
                         packet = Pkt, nick = Nick, type = Type},
    Write = fun() ->
                    mnesia:write(Row#archive_keyed{key = free_key(US, Id, 0)}),
                    add_to_count(US, 1)
            end,
    case mnesia:transaction(Write) of
        {atomic, ok} -> ok;
        {aborted, Err} ->
            ?LOG_ERROR("Cannot add message to MAM archive of ~ts@~ts: ~p", [LUser, LServer, Err]),
            Err
    end.

%% The first key of id `Id` not taken, write-locked so that a message stored at the same
%% time through another node takes the next.
free_key(US, Id, Seq) ->
    Key = {US, Id, Seq},
    case mnesia:read(archive_keyed, Key, write) of
        [] -> Key;
        _ -> free_key(US, Id, Seq + 1)
    end.

%% Archive US's count moved by `Change` (in the transaction that moves it).
add_to_count(_US, 0) -> ok;
add_to_count(US, Change) ->
    case mnesia:read(archive_keyed_count, US, write) of
        [#archive_keyed_count{messages = N}] when N + Change > 0 ->
            mnesia:write(#archive_keyed_count{us = US, messages = N + Change});
        [_] -> mnesia:delete({archive_keyed_count, US});
        [] when Change > 0 -> mnesia:write(#archive_keyed_count{us = US, messages = Change});
        [] -> ok
    end.

remove_user(LUser, LServer) ->
    US = {LUser, LServer},
    mnesia:transaction(fun() ->
                               delete_archive(US),
                               mnesia:delete({archive_prefs, US})
                       end).

remove_room(_LServer, LName, LHost) ->
    remove_user(LName, LHost).

remove_from_archive(LUser, LServer, none) ->
    result(mnesia:transaction(fun() -> delete_archive({LUser, LServer}) end));
remove_from_archive(LUser, LServer, WithJid) ->
    US = {LUser, LServer},
    Peer = jid:remove_resource(jid:split(WithJid)),
    Delete = fun() ->
                     Keys = archive_range(US, [{'==', '$3', {const, Peer}}]),
                     lists:foreach(fun(K) -> mnesia:delete({archive_keyed, K}) end, Keys),
                     add_to_count(US, -length(Keys))
             end,
    result(mnesia:transaction(Delete)).

delete_archive(US) ->
    lists:foreach(fun(K) -> mnesia:delete({archive_keyed, K}) end, archive_range(US, [])),
    mnesia:delete({archive_keyed_count, US}).

%% Keys of archive US (in a transaction) whose rows pass `Guards`, which may name the id
%% ('$1'), the peer ('$2'), the bare peer ('$3') and the type ('$4').
archive_range(US, Guards) ->
    mnesia:select(archive_keyed, [{row_pattern({US, '$1', '$5'}), Guards, [{{{const, US}, '$1', '$5'}}]}], write).

row_pattern(Key) ->
    #archive_keyed{key = Key, peer = '$2', bare_peer = '$3', type = '$4', _ = '_'}.

result({atomic, _}) -> ok;
result({aborted, Reason}) -> {error, Reason}.

%% Every host's messages older than `TimeStamp` (of `Type`, or all), in transactions of at
%% most 1,000 so that no transaction locks the whole table for long.
delete_old_messages(_ServerHost, TimeStamp, Type) ->
    delete_old_from(none, misc:now_to_usec(TimeStamp), Type).

delete_old_from('$end_of_table', _Before, _Type) -> ok;
delete_old_from(From, Before, Type) ->
    case mnesia:transaction(fun() -> delete_old(From, any, Before, Type, 1000) end) of
        {atomic, {_, Next}} -> delete_old_from(Next, Before, Type);
        {aborted, Err} ->
            ?LOG_ERROR("Cannot delete old MAM messages: ~p", [Err]),
            {error, Err}
    end.

%% ejabberdctl's batched purge of one host: `Last` is where the previous batch stopped.
delete_old_messages_batch(LServer, TimeStamp, Type, Batch, Last) ->
    Before = misc:now_to_usec(TimeStamp),
    case mnesia:transaction(fun() -> delete_old(Last, LServer, Before, Type, Batch) end) of
        {atomic, {Deleted, Next}} -> {ok, Next, Deleted};
        {aborted, Err} -> {error, Err}
    end.

%% Deletes up to `Left` old rows of `Server` (any: of every host) after key `From` (none:
%% from the table's start), in key order; returns how many went and the last key looked at
%% ('$end_of_table' once the walk is over).
delete_old(From, Server, Before, Type, Left) ->
    delete_old(From, Server, Before, Type, Left, 0).

delete_old('$end_of_table', _, _, _, _, Deleted) -> {Deleted, '$end_of_table'};
delete_old(Key, _, _, _, 0, Deleted) -> {Deleted, Key};
delete_old(none, Server, Before, Type, Left, Deleted) ->
    delete_old(mnesia:first(archive_keyed), Server, Before, Type, Left, Deleted);
delete_old(Key, Server, Before, Type, Left, Deleted) ->
    {{_, S} = US, Id, _} = Key,
    Next = mnesia:next(archive_keyed, Key),
    Old = Id < Before andalso (Server == any orelse Server == S) andalso
        case mnesia:read(archive_keyed, Key, write) of
            [#archive_keyed{type = T}] -> Type == all orelse Type == T;
            [] -> false
        end,
    case Old of
        true ->
            mnesia:delete({archive_keyed, Key}),
            add_to_count(US, -1),
            delete_old(Next, Server, Before, Type, Left - 1, Deleted + 1);
        false ->
            delete_old(Next, Server, Before, Type, Left, Deleted)
    end.

write_prefs(_LUser, _LServer, Prefs, _ServerHost) ->
    mnesia:dirty_write(Prefs).

get_prefs(LUser, LServer) ->
    case mnesia:dirty_read(archive_prefs, {LUser, LServer}) of
        [Prefs] -> {ok, Prefs};
        _ -> error
    end.

%% ---- reading ----

is_empty_for_user(LUser, LServer) ->
    US = {LUser, LServer},
    case mnesia:dirty_next(archive_keyed, {US, ?LOWEST, ?LOWEST}) of
        {US, _, _} -> false;
        _ -> true
    end.

is_empty_for_room(_LServer, LName, LHost) ->
    is_empty_for_user(LName, LHost).

%% A page with a `before` or `after` cursor (or none) and a size, and no other filter, walks
%% the archive's keys from the cursor: O(log n + page). Any other query reads the archive's
%% range whole, filters and cuts it. Both answer what ejabberd's Mnesia backend answers: the
%% RSM count is every message the filters let through, the page is complete when nothing
%% lies past it in the direction it was read.
select(_LServer, JidRequestor, #jid{luser = LUser, lserver = LServer} = JidArchive,
       Query, RSM, MsgType) ->
    US = {LUser, LServer},
    Filtered = lists:any(fun(F) -> proplists:get_value(F, Query) /= undefined end,
                         [with, start, 'end']),
    {Rows, Complete, Count} =
        case walk_from(RSM) of
            {ok, Dir, From, Max} when not Filtered -> page(US, Dir, From, Max);
            _ -> scan(US, Query, RSM)
        end,
    {lists:flatmap(fun(Row) -> to_result(Row, MsgType, JidRequestor, JidArchive) end, Rows),
     Complete, Count}.

%% Where a cursor query starts and which way it walks; error for what the walk does not
%% answer as the scan would (no size, a negative one, a cursor that is not an id written
%% the way ids are).
walk_from(#rsm_set{max = Max, 'after' = After, before = Before})
  when is_integer(Max), Max >= 0 ->
    case {After, Before} of
        {<<_, _/binary>>, _} -> with_id(After, fun(Id) -> {ok, next, {Id, ?HIGHEST}, Max} end);
        {_, <<_, _/binary>>} -> with_id(Before, fun(Id) -> {ok, prev, {Id, ?LOWEST}, Max} end);
        {_, <<>>} -> {ok, prev, {?HIGHEST, ?HIGHEST}, Max};
        _ -> {ok, next, {?LOWEST, ?LOWEST}, Max}
    end;
walk_from(_) -> error.

%% The scan compares ids as ejabberd's Mnesia backend does (shorter first, then byte by
%% byte), which orders them as numbers only when they are written as ids are.
with_id(Cursor, Then) ->
    try binary_to_integer(Cursor) of
        Id when Id >= 0 -> case integer_to_binary(Id) of Cursor -> Then(Id); _ -> error end;
        _ -> error
    catch error:badarg -> error
    end.

page(US, Dir, {Id, Seq}, Max) ->
    Keys = lists:reverse(walk(Dir, US, {US, Id, Seq}, Max + 1, [])),
    Page = lists:sublist(Keys, Max),
    {lists:flatmap(fun(K) -> mnesia:dirty_read(archive_keyed, K) end, Page),
     length(Keys) =< Max, count(US)}.

%% Up to `Left` keys of archive US past `Key` going `Dir`, the farthest first.
walk(_Dir, _US, _Key, 0, Acc) -> Acc;
walk(Dir, US, Key, Left, Acc) ->
    case step(Dir, Key) of
        {US, _, _} = Next -> walk(Dir, US, Next, Left - 1, [Next | Acc]);
        _ -> Acc
    end.

step(prev, Key) -> mnesia:dirty_prev(archive_keyed, Key);
step(next, Key) -> mnesia:dirty_next(archive_keyed, Key).

count(US) ->
    case mnesia:dirty_read(archive_keyed_count, US) of
        [#archive_keyed_count{messages = N}] -> N;
        [] -> 0
    end.

%% The whole archive's range, filtered by the query's `with`, `start` and `end`, oldest first,
%% then cut by RSM as ejabberd's Mnesia backend cuts it.
scan(US, Query, RSM) ->
    Guards = scan_guards(Query),
    Rows = lists:keysort(#archive_keyed.key,
                         mnesia:dirty_select(archive_keyed, [{row_pattern({US, '$1', '_'}), Guards, ['$_']}])),
    {Page, Complete} = cut(Rows, RSM),
    {Page, Complete, length(Rows)}.

scan_guards(Query) ->
    Start = [{'>=', '$1', misc:now_to_usec(S)} || S <- [proplists:get_value(start, Query)], S /= undefined],
    End = [{'=<', '$1', misc:now_to_usec(E)} || E <- [proplists:get_value('end', Query)], E /= undefined],
    With = case proplists:get_value(with, Query) of
               undefined -> [];
               W ->
                   case jid:tolower(W) of
                       {_, _, <<>>} = Bare -> [{'==', '$3', {const, Bare}}];
                       Full -> [{'==', '$2', {const, Full}}]
                   end
           end,
    Start ++ End ++ With.

cut(Rows, undefined) -> {Rows, true};
cut(_Rows, #rsm_set{max = Max}) when is_integer(Max), Max < 0 -> {[], true};
cut(Rows, #rsm_set{max = Max, 'after' = After, before = Before}) ->
    Picked = if is_binary(After), After /= <<>> -> [R || R <- Rows, id_order(id_of(R), After) == gt];
                is_binary(Before), Before /= <<>> -> lists:reverse([R || R <- Rows, id_order(id_of(R), Before) == lt]);
                Before == <<>> -> lists:reverse(Rows);
                true -> Rows
             end,
    case Max of
        undefined -> {Picked, true};
        _ when is_integer(Max) -> {lists:sublist(Picked, Max), length(Picked) =< Max};
        _ -> {[], true}
    end.

id_order(A, B) when byte_size(A) < byte_size(B) -> lt;
id_order(A, B) when byte_size(A) > byte_size(B) -> gt;
id_order(A, B) when A < B -> lt;
id_order(A, B) when A > B -> gt;
id_order(_, _) -> eq.

id_of(#archive_keyed{key = {_, Id, _}}) -> integer_to_binary(Id).

to_result(#archive_keyed{key = {US, Id, _}, peer = Peer, bare_peer = BarePeer, packet = Pkt,
                         nick = Nick, type = Type}, MsgType, JidRequestor, JidArchive) ->
    Bin = integer_to_binary(Id),
    Msg = #archive_msg{us = US, id = Bin, timestamp = misc:usec_to_now(Id), peer = Peer,
                       bare_peer = BarePeer, packet = Pkt, nick = Nick, type = Type},
    case mod_mam:msg_to_el(Msg, MsgType, JidRequestor, JidArchive) of
        {ok, El} -> [{Bin, Id, El}];
        {error, _} -> []
    end.
